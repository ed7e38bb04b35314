// Status words and how each place that marks them reads them: the badges,
// the marks of list rows, the task words and the dashboard's row glyphs.
// Places read some words differently ("running" is good news as a badge,
// work in motion as a mark); the table in status.cc keeps every reading side
// by side. The dashboard's short tags of plans, agents and changesets and the
// runner list's online mark keep words and colours of their own.
#pragma once

#include <string_view>

#include "internal/cliio/cliio.h"

namespace cliio {

// How a status reads at a glance.
enum class Tone {
  kGood,       // success style, "✓"
  kBad,        // error style, "✗"
  kAttention,  // warning style, "●": in motion, or worth a look
  kAction,     // title style, "◆": waits for the user
  kIdle,       // muted style, "○"
  kNotice,     // title style
  kValue,      // value style
  kNone,       // no style of its own: the line's
};

Style ToneStyle(Tone tone);
// The one-cell mark of a tone ("○" for the tones that have none).
std::string_view ToneMark(Tone tone);

// Where a status is shown; each place has its own reading of the words.
enum class StatusView {
  kBadge,        // the word in its class's style; others in the value style
  kRunMark,      // a mark for discovery runs, experiments and versions
  kJobMark,      // a mark for scans and syncs
  kTaskStatus,   // a task's status word; others unstyled
  kAgentStatus,  // a task's agent status word; others unstyled
  kDashboard,    // the dashboard's row mark, matched without case
};

// Words are matched exactly, except in the dashboard's view.
Tone StatusTone(StatusView view, std::string_view status);
// The word itself in the style of its tone.
StyledText StatusWord(StatusView view, std::string_view status);
// The mark of its tone, in the tone's style.
StyledText StatusMark(StatusView view, std::string_view status);

}  // namespace cliio
