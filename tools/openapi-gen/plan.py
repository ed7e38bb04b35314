"""Groups models into headers: reference cycles share one, members ordered so
that forward and self references are held through a box."""
import sys

from common import snake


class Planner:
    def plan(self):
        """Groups models into headers (reference cycles share one) and orders them."""
        hard = {}
        soft = {}
        for n, m in self.models.items():
            h, s = set(), set()
            if m['kind'] == 'record':
                for f in m['fields']:
                    (s if f['type'].container() else h).update(f['type'].models())
            elif m['kind'] == 'union':
                for mm in m['members']:
                    (s if mm['type'].container() else h).update(mm['type'].models())
            elif m['kind'] == 'alias':
                s.update(m['type'].models())
            hard[n], soft[n] = h, s
        self.hard = hard
        allg = {n: hard[n] | soft[n] for n in self.models}
        # Tarjan's SCC
        index = {}
        low = {}
        stack = []
        on = set()
        sccs = []
        counter = [0]
        sys.setrecursionlimit(100000)

        def strong(v):
            index[v] = low[v] = counter[0]
            counter[0] += 1
            stack.append(v)
            on.add(v)
            for w in sorted(allg[v]):
                if w not in index:
                    strong(w)
                    low[v] = min(low[v], low[w])
                elif w in on:
                    low[v] = min(low[v], index[w])
            if low[v] == index[v]:
                comp = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    comp.append(w)
                    if w == v:
                        break
                sccs.append(comp)

        for v in sorted(self.models):
            if v not in index:
                strong(v)
        self.group_of = {}
        self.groups = []
        for comp in sccs:
            # order members by hard edges; edges that point forward or to self are boxed
            order = []
            seen = set()
            cs = set(comp)

            def visit(v):
                if v in seen:
                    return
                seen.add(v)
                for w in sorted(hard[v] & cs):
                    visit(w)
                order.append(v)
            for v in sorted(comp):
                visit(v)
            lead = order[0]
            g = {'file': 'model_%s.h' % snake(lead), 'members': order}
            for v in order:
                self.group_of[v] = g
            self.groups.append(g)
        self.pos = {}
        for g in self.groups:
            for i, v in enumerate(g['members']):
                self.pos[v] = (id(g), i)

    def boxed(self, owner, target):
        """True when `owner` must hold `target` through a heap box (a cycle)."""
        a = self.pos[owner]
        b = self.pos[target]
        return a[0] == b[0] and b[1] >= a[1]
