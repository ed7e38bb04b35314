// completion: the shell-completion scripts, generated from the command tree.
#include "internal/commands/completion.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/root.h"

namespace commands {
namespace {

// Turns the command tree into a completion script for one shell. A recursive walk flattens the
// tree into a list of nodes, one per command, and a generator per shell writes that list out as a
// lookup keyed by command path. Each script then does the same work at the prompt: starting from
// "corvane", it follows the finished words down the tree, swaps an alias for its real name, steps
// over flag values, and offers the subcommands or flags of the node it reaches. The completion
// subcommands call this on the root when they run, so the script matches the tree as it then
// stands.
struct Word {
  std::string name, help;
};

// One command as the generators see it. The path is built from real names only, so a script must
// map an alias to its name before it looks up the next node.
struct NodeInfo {
  std::string path;                                          // "corvane config"
  std::vector<Word> subs;                                    // children (aliases listed as their own words)
  std::vector<std::pair<std::string, std::string>> aliases;  // alias -> name
  std::vector<Word> flags;                                   // "--name" and "-x"
  // The subset of the flags, dashes included, that take a value. The scripts need it to tell a
  // value from a subcommand: after such a flag, the next word must not move the path.
  std::vector<std::string> value_flags;
};

// Appends this command and then its whole subtree, parent before children. Every command gets a
// node, even one without subcommands or flags, since its path must still be found by the lookup.
void Collect(const Command& cmd, std::vector<NodeInfo>& out) {
  NodeInfo n;
  n.path = cmd.Path();
  for (const Command* c : cmd.Children()) {
    n.subs.push_back({c->Name(), c->Spec().short_help});
    for (const auto& a : c->Spec().aliases) {
      // The alias shares the help text of its command and becomes a candidate in its own right;
      // the pair stored next lets the scripts get back to the name that the paths use.
      n.subs.push_back({a, c->Spec().short_help});
      n.aliases.emplace_back(a, c->Name());
    }
  }
  for (const FlagInfo& f : AcceptedFlags(cmd)) {
    if (f.hidden) continue;
    // An empty type marks a switch. Such a flag is offered like the others but stays out of
    // value_flags, so the word after it is still read as a possible subcommand.
    bool takes_value = !f.type.empty();
    for (const auto& l : f.long_names) {
      n.flags.push_back({"--" + l, f.help});
      if (takes_value) n.value_flags.push_back("--" + l);
    }
    for (const auto& s : f.short_names) {
      n.flags.push_back({"-" + s, f.help});
      if (takes_value) n.value_flags.push_back("-" + s);
    }
  }
  out.push_back(std::move(n));
  for (const Command* c : cmd.Children()) Collect(*c, out);
}

// Inside single quotes for sh-like shells and fish: ' becomes '\''.
std::string SQ(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Descriptions on one line, without tabs.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  return s;
}

// Separates with single spaces and quotes nothing, so the words themselves must hold no blanks:
// bash and zsh split the result at spaces again.
std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

std::vector<std::string> Names(const std::vector<Word>& w) {
  std::vector<std::string> out;
  for (const auto& x : w) out.push_back(x.name);
  return out;
}

// Builds two lookup functions, one from path to word lists and one from alias to name, followed by
// the fixed function that uses them. Descriptions are dropped, as the lists handed to compgen are
// plain words.
std::string Bash(const std::vector<NodeInfo>& nodes) {
  std::string s =
      "# bash completion for corvane\n"
      "\n"
      "__corvane_node() {\n"
      "  case \"$1\" in\n";
  for (const auto& n : nodes) {
    s += "    " + SQ(n.path) + ")\n";
    // These assignments reach the variables that _corvane declares local, because a bash function
    // sees the locals of its caller. Nothing leaks into the user's shell as long as both sides use
    // the same names.
    s += "      __corvane_subs=" + SQ(Join(Names(n.subs))) + "\n";
    s += "      __corvane_flags=" + SQ(Join(Names(n.flags))) + "\n";
    s += "      __corvane_valflags=" + SQ(Join(n.value_flags)) + " ;;\n";
  }
  // An unknown path clears all three lists; without this arm, those of the previous node would
  // stay in force.
  s += "    *) __corvane_subs='' __corvane_flags='' __corvane_valflags='' ;;\n"
       "  esac\n"
       "}\n"
       "\n"
       "__corvane_canon() {\n"
       "  case \"$1|$2\" in\n";
  // Path and word are joined with "|" so that one case pattern tests both: the same alias may
  // stand for different commands under different parents. An alias cfg of config would give
  // 'corvane|cfg') echo 'config'.
  for (const auto& n : nodes)
    for (const auto& [alias, name] : n.aliases) s += "    " + SQ(n.path + "|" + alias) + ") echo " + SQ(name) + " ;;\n";
  // A word that is no alias is its own name. For "corvane config s", the loop reads "config",
  // moves the path to "corvane config", and compgen then filters that node's words by "s", giving
  // show and set. In "--flag = value", skip survives the "=" and is cleared by the value. When
  // skip is still set at the cursor, the empty COMPREPLY makes "-o default" fall back to file
  // names. If "=" is no word break, the flag is put back before each file, since a candidate
  // replaces the whole word.
  s += "    *) echo \"$2\" ;;\n"
       "  esac\n"
       "}\n"
       "\n"
       "_corvane() {\n"
       "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=corvane skip=0 i w\n"
       "  local __corvane_subs __corvane_flags __corvane_valflags\n"
       "  __corvane_node \"$path\"\n"
       "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
       "    w=\"${COMP_WORDS[i]}\"\n"
       "    # COMP_WORDBREAKS holds \"=\" by default, so \"--flag=value\" comes as three\n"
       "    # words: the value is the word after \"=\".\n"
       "    if ((skip)); then [[ \"$w\" == = ]] || skip=0; continue; fi\n"
       "    case \"$w\" in\n"
       "      --*=*) continue ;;\n"
       "      -*) [[ \" $__corvane_valflags \" == *\" $w \"* ]] && skip=1; continue ;;\n"
       "    esac\n"
       "    if [[ \" $__corvane_subs \" == *\" $w \"* ]]; then\n"
       "      path=\"$path $(__corvane_canon \"$path\" \"$w\")\"\n"
       "      __corvane_node \"$path\"\n"
       "    fi\n"
       "  done\n"
       "  COMPREPLY=()\n"
       "  # A flag's value: leave it to file-name completion, which completes the\n"
       "  # text after \"=\" when that is a word break.\n"
       "  ((skip)) && return 0\n"
       "  if [[ \"$cur\" == --*=* && \" $__corvane_valflags \" == *\" ${cur%%=*} \"* ]]; then\n"
       "    local f\n"
       "    while IFS= read -r f; do COMPREPLY+=(\"${cur%%=*}=$f\"); done < <(compgen -f -- \"${cur#*=}\")\n"
       "    return 0\n"
       "  fi\n"
       "  if [[ \"$cur\" == -* ]]; then\n"
       "    COMPREPLY=($(compgen -W \"$__corvane_flags\" -- \"$cur\"))\n"
       "  else\n"
       "    COMPREPLY=($(compgen -W \"$__corvane_subs\" -- \"$cur\"))\n"
       "  fi\n"
       "  return 0\n"
       "}\n"
       "\n"
       "complete -o default -F _corvane corvane\n";
  return s;
}

std::string Zsh(const std::vector<NodeInfo>& nodes) {
  std::string s =
      "#compdef corvane\n"
      "# zsh completion for corvane\n"
      "\n"
      "__corvane_node() {\n"
      "  case \"$1\" in\n";
  // Makes the 'name:description' items that _describe expects, such as 'config:Configuration
  // management'. The first bare colon ends the name, so colons in the name are escaped while those
  // in the help can stay.
  auto described = [](const std::vector<Word>& words) {
    std::string out;
    for (const auto& w : words) {
      std::string name;
      for (char c : w.name) {
        if (c == ':') name += '\\';
        name += c;
      }
      out += " " + SQ(name + ":" + OneLine(w.help));
    }
    return out;
  };
  for (const auto& n : nodes) {
    s += "    " + SQ(n.path) + ")\n";
    s += "      subs=(" + described(n.subs) + " )\n";
    s += "      flags=(" + described(n.flags) + " )\n";
    // Written bare, so zsh splits the list at the blanks into one array element per flag.
    s += "      valflags=(" + Join(n.value_flags) + ")\n";
    s += "      aliases=(";
    // A flat list of pairs: alias at odd positions, name at even ones, counting from 1 as zsh
    // does. The script's loop steps by two and relies on this order.
    for (const auto& [a, name] : n.aliases) s += " " + a + " " + name;
    s += " ) ;;\n";
  }
  // The walk starts at 2 because words[1] is the command itself. The (Ie) subscript looks for an
  // exact match and gives 0 when there is none, which the arithmetic test reads as false. For
  // "--flag=value", compset moves everything up to the first "=" out of the way, so _files matches
  // the value alone. The ending serves both ways of loading: autoloaded from $fpath, the file's
  // body runs as _corvane and must complete at once; sourced, it only registers the function.
  s += "    *) subs=() flags=() valflags=() aliases=() ;;\n"
       "  esac\n"
       "}\n"
       "\n"
       "_corvane() {\n"
       "  local -a subs flags valflags aliases names\n"
       "  local cpath=corvane w skip=0 i j\n"
       "  __corvane_node \"$cpath\"\n"
       "  for ((i = 2; i < CURRENT; i++)); do\n"
       "    w=${words[i]}\n"
       "    if ((skip)); then skip=0; continue; fi\n"
       "    case $w in\n"
       "      --*=*) continue ;;\n"
       "      -*) (( ${valflags[(Ie)$w]} )) && skip=1; continue ;;\n"
       "    esac\n"
       "    names=(${subs%%:*})\n"
       "    if (( ${names[(Ie)$w]} )); then\n"
       "      for ((j = 1; j < ${#aliases}; j += 2)); do\n"
       "        [[ ${aliases[j]} == $w ]] && w=${aliases[j+1]}\n"
       "      done\n"
       "      cpath=\"$cpath $w\"\n"
       "      __corvane_node \"$cpath\"\n"
       "    fi\n"
       "  done\n"
       "  if ((skip)); then _files; return; fi\n"
       "  # A value written after \"--flag=\": the files, as zsh completes them for its own commands.\n"
       "  if [[ ${words[CURRENT]} == --*=* ]] && (( ${valflags[(Ie)${words[CURRENT]%%=*}]} )); then\n"
       "    compset -P '[^=]#='\n"
       "    _files\n"
       "    return\n"
       "  fi\n"
       "  if [[ ${words[CURRENT]} == -* ]]; then\n"
       "    _describe -t flags 'flag' flags\n"
       "  else\n"
       "    _describe -t commands 'command' subs\n"
       "  fi\n"
       "}\n"
       "\n"
       "if [ \"$funcstack[1]\" = \"_corvane\" ]; then\n"
       "  _corvane \"$@\"\n"
       "else\n"
       "  compdef _corvane corvane\n"
       "fi\n";
  return s;
}

// The lookup is a function that prints its answer, one item per line, because fish turns the lines
// of a command substitution into a list.
std::string Fish(const std::vector<NodeInfo>& nodes) {
  std::string s =
      "# fish completion for corvane\n"
      "\n"
      "function __corvane_node\n"
      "    # What follows the command path $argv[1]: $argv[2] is subs, flags, valflags or canon.\n"
      "    switch $argv[1]\n";
  for (const auto& n : nodes) {
    s += "        case " + SQ(n.path) + "\n";
    s += "            switch $argv[2]\n";
    s += "                case subs\n";
    // Word, tab, description is the form fish reads candidates in. The walk cuts each line at the
    // tab again to get the bare names.
    for (const auto& w : n.subs)
      s += "                    printf '%s\\t%s\\n' " + SQ(w.name) + " " + SQ(OneLine(w.help)) + "\n";
    s += "                case flags\n";
    for (const auto& w : n.flags)
      s += "                    printf '%s\\t%s\\n' " + SQ(w.name) + " " + SQ(OneLine(w.help)) + "\n";
    s += "                case valflags\n";
    // Without arguments, printf would still print one empty line, which the caller would get as an
    // empty list element. With arguments, it repeats its format, giving one flag per line.
    if (!n.value_flags.empty()) {
      s += "                    printf '%s\\n'";
      for (const auto& v : n.value_flags) s += " " + SQ(v);
      s += "\n";
    }
    s += "                case canon\n";
    s += "                    switch $argv[3]\n";
    for (const auto& [a, name] : n.aliases)
      s += "                        case " + SQ(a) + "\n                            echo " + SQ(name) + "\n";
    // Comes after the alias cases, as fish takes the first case that matches; any other word is
    // echoed unchanged and so keeps its own name.
    s += "                        case '*'\n";
    s += "                            echo $argv[3]\n";
    s += "                    end\n";
    s += "            end\n";
  }
  // The tokens before the cursor are read with the command itself removed, so the loop sees only
  // subcommands, flags and values. The final "complete -f" turns off file names in general, which
  // is why the script calls __fish_complete_path itself wherever a flag's value is due. The "-e"
  // line first drops completions already registered for the command, so loading the script twice
  // does not double them.
  s += "    end\n"
       "end\n"
       "\n"
       "function __corvane_complete\n"
       "    set -l tokens (commandline -opc)\n"
       "    set -e tokens[1]\n"
       "    set -l cpath corvane\n"
       "    set -l skip 0\n"
       "    for w in $tokens\n"
       "        if test $skip -eq 1\n"
       "            set skip 0\n"
       "            continue\n"
       "        end\n"
       "        switch $w\n"
       "            case '--*=*'\n"
       "                continue\n"
       "            case '-*'\n"
       "                if contains -- $w (__corvane_node $cpath valflags)\n"
       "                    set skip 1\n"
       "                end\n"
       "                continue\n"
       "        end\n"
       "        set -l names\n"
       "        for line in (__corvane_node $cpath subs)\n"
       "            set -a names (string split -m 1 \\t -- $line)[1]\n"
       "        end\n"
       "        if contains -- $w $names\n"
       "            set cpath \"$cpath \"(__corvane_node $cpath canon $w)\n"
       "        end\n"
       "    end\n"
       "    # The word as the shell reads it: an open quote is no part of a path.\n"
       "    set -l cur (commandline -ct)\n"
       "    set -l word (string unescape -- $cur); or set word $cur\n"
       "    if test $skip -eq 1\n"
       "        __fish_complete_path $word\n"
       "        return\n"
       "    end\n"
       "    # A value written after \"--flag=\": the files, as fish completes them for its own commands.\n"
       "    if string match -q -- '--*=*' $word\n"
       "        set -l parts (string split -m 1 = -- $word)\n"
       "        if contains -- $parts[1] (__corvane_node $cpath valflags)\n"
       "            for p in (__fish_complete_path $parts[2])\n"
       "                echo $parts[1]=$p\n"
       "            end\n"
       "            return\n"
       "        end\n"
       "    end\n"
       "    if string match -q -- '-*' $cur\n"
       "        __corvane_node $cpath flags\n"
       "    else\n"
       "        __corvane_node $cpath subs\n"
       "    end\n"
       "end\n"
       "\n"
       "complete -c corvane -e\n"
       "complete -c corvane -f -a '(__corvane_complete)'\n";
  return s;
}

// PowerShell escapes a single quote by doubling it, so it's becomes 'it''s'; the form used for the
// other shells would not parse there.
std::string PSQ(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Writes the nodes as one nested hashtable, indexed by path. PowerShell rejects a hashtable
// literal with a repeated key, so paths must be unique, and so must the aliases within a node.
std::string PowerShell(const std::vector<NodeInfo>& nodes) {
  std::string s =
      "# powershell completion for corvane\n"
      "\n"
      "Register-ArgumentCompleter -CommandName 'corvane' -Native -ScriptBlock {\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      "    $tree = @{\n";
  for (const auto& n : nodes) {
    s += "        " + PSQ(n.path) + " = @{\n";
    s += "            subs = @(";
    bool first = true;
    // Items are hashtables: a lone nested array would be flattened.
    for (const auto& w : n.subs) {
      // The separator is made a std::string first because two C string literals cannot be added
      // with +.
      s += std::string(first ? "" : ", ") + "@{ n = " + PSQ(w.name) + "; d = " + PSQ(OneLine(w.help)) + " }";
      first = false;
    }
    s += ")\n            flags = @(";
    first = true;
    for (const auto& w : n.flags) {
      s += std::string(first ? "" : ", ") + "@{ n = " + PSQ(w.name) + "; d = " + PSQ(OneLine(w.help)) + " }";
      first = false;
    }
    s += ")\n            valflags = @(";
    first = true;
    for (const auto& v : n.value_flags) {
      s += std::string(first ? "" : ", ") + PSQ(v);
      first = false;
    }
    s += ")\n            aliases = @{";
    for (const auto& [a, name] : n.aliases) s += " " + PSQ(a) + " = " + PSQ(name) + ";";
    s += " }\n        }\n";
  }
  // An empty $wordToComplete means the cursor follows a blank, so every word is finished and gets
  // walked; otherwise the last one is still being typed and is left out. "corvane config s" has
  // three words and $last is 2, so only "config" moves the path, and "s" filters the result.
  s += "    }\n"
       "    $words = @($commandAst.CommandElements | ForEach-Object { $_.ToString() })\n"
       "    $last = $words.Count\n"
       "    if ($wordToComplete -ne '') { $last = $words.Count - 1 }\n"
       "    $path = 'corvane'\n"
       "    $skip = $false\n"
       "    for ($i = 1; $i -lt $last; $i++) {\n"
       "        $w = $words[$i]\n"
       "        if ($skip) { $skip = $false; continue }\n"
       "        if ($w -like '--*=*') { continue }\n"
       "        if ($w -like '-*') { if ($tree[$path].valflags -contains $w) { $skip = $true }; continue }\n"
       "        $names = @($tree[$path].subs | ForEach-Object { $_.n })\n"
       "        if ($names -contains $w) {\n"
       "            if ($tree[$path].aliases.ContainsKey($w)) { $w = $tree[$path].aliases[$w] }\n"
       "            $path = \"$path $w\"\n"
       "        }\n"
       "    }\n"
       "    if ($skip) { return }\n"
       "    $list = if ($wordToComplete -like '-*') { $tree[$path].flags } else { $tree[$path].subs }\n"
       "    foreach ($item in $list) {\n"
       "        if ($item.n -like \"$wordToComplete*\") {\n"
       "            [System.Management.Automation.CompletionResult]::new($item.n, $item.n, 'ParameterValue', $item.d)\n"
       "        }\n"
       "    }\n"
       "}\n";
  return s;
}

// The shell's name serves both as the subcommand's word and as the selector passed to
// CompletionScript, so the two must be spelled alike.
void AddShell(Command& parent, const std::string& shell, std::string long_help) {
  parent.Add({
      .use = shell,
      .short_help = "Generate the autocompletion script for " + shell,
      .long_help = std::move(long_help),
      .args = NoArgs(),
      .run = [shell](Invocation& inv) -> core::Status {
        // The handler belongs to a command two levels down, so it climbs to the top; starting from
        // its own command would describe only that one.
        const Command* root = &inv.cmd;
        while (root->Parent() != nullptr) root = root->Parent();
        inv.out.WriteLiteral(cliio::Literal::Own(CompletionScript(*root, shell)));
        return core::Ok();
      },
  });
}

}  // namespace

// The name is matched exactly, letter case included. The root's path must be "corvane", because
// every script starts its walk from that fixed key.
std::string CompletionScript(const Command& root, std::string_view shell) {
  std::vector<NodeInfo> nodes;
  Collect(root, nodes);
  if (shell == "bash") return Bash(nodes);
  if (shell == "zsh") return Zsh(nodes);
  if (shell == "fish") return Fish(nodes);
  if (shell == "powershell") return PowerShell(nodes);
  return {};
}

void AddCompletionCmd(Command& root, std::string group) {
  Command& cmd = root.Add({
      .use = "completion",
      .short_help = "Generate the autocompletion script for the specified shell",
      .long_help = "Generate the autocompletion script for corvane for the specified shell.\n"
                   "See each sub-command's help for details on how to use the generated script.",
      .group = std::move(group),
  });
  // A further shell needs both a call here and a branch in CompletionScript; with the call alone,
  // its subcommand would write an empty script and still report success.
  AddShell(cmd, "bash",
           "Generate the autocompletion script for the bash shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\tsource <(corvane completion bash)\n\n"
           "To load completions for every new session, write the script to your\n"
           "bash-completion directory, for example:\n\n"
           "\tcorvane completion bash > ~/.local/share/bash-completion/completions/corvane");
  AddShell(cmd, "zsh",
           "Generate the autocompletion script for the zsh shell.\n\n"
           "Shell completion must be enabled (autoload -U compinit; compinit).\n"
           "To load completions in your current shell session:\n\n"
           "\tsource <(corvane completion zsh)\n\n"
           "To load completions for every new session, save the script as _corvane\n"
           "in a folder on your $fpath.");
  AddShell(cmd, "fish",
           "Generate the autocompletion script for the fish shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\tcorvane completion fish | source\n\n"
           "To load completions for every new session:\n\n"
           "\tcorvane completion fish > ~/.config/fish/completions/corvane.fish");
  AddShell(cmd, "powershell",
           "Generate the autocompletion script for powershell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\tcorvane completion powershell | Out-String | Invoke-Expression\n\n"
           "To load completions for every new session, add the output of the above\n"
           "command to your powershell profile.");
}

}  // namespace commands
