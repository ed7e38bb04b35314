// Status words as each place that marks them reads them: badges, row marks, task words and glyphs.
#include "internal/cliio/status.h"

#include <optional>

#include "internal/core/text.h"

namespace cliio {
namespace {

// A status word becomes a tone through one constant table, and the tone then decides both the
// style and the mark. StatusTone finds the row by word and the column by view, and falls back to
// the view's default tone when either gives nothing. StatusWord and StatusMark both go through it,
// so a word and its mark agree within a view.
constexpr Tone G = Tone::kGood, B = Tone::kBad, A = Tone::kAttention, I = Tone::kIdle, N = Tone::kNotice,
               W = Tone::kAction;

// One word per row, one reading per place; {} is the place's default.
struct Reading {
  std::string_view word;
  // Rows of kWords fill these by position: a view added in the middle needs a slot in every row,
  // or later tones land under another view and still compile.
  std::optional<Tone> badge, run, job, task, agent, dashboard;
};

// Keep each word to one row, in lower case: the search stops at the first match, and the dashboard
// lowers its input before comparing. "running" is kGood as a badge and kAttention as a run mark,
// but has no job reading, so a job mark gets kIdle.
constexpr Reading kWords[] = {
    // word             badge run job task agent dashboard
    {"ok", G, {}, {}, {}, {}, {}},
    {"active", G, {}, {}, {}, {}, {}},
    {"success", G, G, {}, {}, {}, G},
    {"running", G, A, {}, {}, A, A},
    {"error", B, {}, {}, {}, {}, {}},
    {"failed", B, B, B, {}, B, B},
    {"warning", A, {}, {}, {}, {}, {}},
    {"pending", I, {}, {}, {}, I, {}},
    {"stopped", I, {}, {}, {}, {}, {}},
    {"inactive", I, {}, {}, {}, {}, {}},
    {"completed", {}, G, {}, {}, G, G},
    {"approved", {}, G, {}, {}, {}, G},
    {"validated", {}, G, {}, {}, {}, G},
    {"concluded", {}, {}, {}, {}, {}, G},
    {"scored", {}, {}, {}, {}, {}, G},
    {"refuted", {}, B, {}, {}, {}, B},
    {"rejected", {}, B, {}, {}, {}, B},
    {"cancelled", {}, B, {}, {}, {}, B},
    {"dismissed", {}, {}, {}, {}, {}, B},
    {"scoring_failed", {}, {}, {}, {}, {}, B},
    {"executing", {}, {}, {}, {}, {}, A},
    {"generating", {}, {}, {}, {}, {}, A},
    {"pending_review", {}, {}, {}, {}, {}, A},
    {"awaiting_approval", {}, {}, {}, {}, {}, W},
    {"waiting_for_approval", {}, {}, {}, {}, {}, W},
    {"done", {}, {}, G, G, {}, {}},
    {"complete", {}, {}, {}, G, {}, {}},
    {"in_progress", {}, {}, A, A, {}, {}},
    {"todo", {}, {}, {}, I, {}, {}},
    {"agent_done", {}, {}, {}, {}, G, {}},
    {"ready_for_review", {}, {}, {}, {}, N, {}},
};

Tone Default(StatusView view) {
  switch (view) {
    case StatusView::kBadge: return Tone::kValue;
    case StatusView::kTaskStatus:
    case StatusView::kAgentStatus: return Tone::kNone;
    case StatusView::kRunMark:
    case StatusView::kJobMark:
    case StatusView::kDashboard: break;
  }
  return Tone::kIdle;
}

// The reference points into the row passed in, so it lives as long as that row.
const std::optional<Tone>& In(const Reading& r, StatusView view) {
  switch (view) {
    case StatusView::kBadge: return r.badge;
    case StatusView::kRunMark: return r.run;
    case StatusView::kJobMark: return r.job;
    case StatusView::kTaskStatus: return r.task;
    case StatusView::kAgentStatus: return r.agent;
    case StatusView::kDashboard: break;
  }
  return r.dashboard;
}

}  // namespace

Style ToneStyle(Tone tone) {
  switch (tone) {
    case Tone::kGood: return SuccessStyle;
    case Tone::kBad: return ErrorStyle;
    case Tone::kAttention: return WarningStyle;
    case Tone::kAction: return TitleStyle;
    case Tone::kIdle: return MutedStyle;
    // Shares its style with kAction; only the mark tells them apart.
    case Tone::kNotice: return TitleStyle;
    case Tone::kValue: return ValueStyle;
    case Tone::kNone: break;
  }
  return Style{};
}

std::string_view ToneMark(Tone tone) {
  switch (tone) {
    case Tone::kGood: return "\u2713";
    case Tone::kBad: return "\u2717";
    case Tone::kAttention: return "\u25CF";
    case Tone::kAction: return "\u25C6";
    default: return "\u25CB";
  }
}

Tone StatusTone(StatusView view, std::string_view status) {
  // Declared outside the branch because status is pointed into it and read throughout the loop.
  std::string lower;
  if (view == StatusView::kDashboard) {
    lower = core::Lower(status);
    status = lower;
  }
  for (const auto& r : kWords) {
    if (r.word != status) continue;
    if (const auto& t = In(r, view)) return *t;
    // The word is known but has no reading here: "done" as a badge ends up as kValue.
    break;
  }
  return Default(view);
}

StyledText StatusWord(StatusView view, std::string_view status) {
  // The text keeps the caller's case, since lowering happens only inside StatusTone.
  return StyledText(ToneStyle(StatusTone(view, status)), status);
}

StyledText StatusMark(StatusView view, std::string_view status) {
  Tone t = StatusTone(view, status);
  return StyledText(ToneStyle(t), ToneMark(t));
}

}  // namespace cliio
