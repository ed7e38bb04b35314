// How the command line looks: the style set, the printer a run writes
// through, and its JSON mode. Text goes to standard output; errors, progress
// and prompts to standard error. Nothing here is process-wide: each run
// builds its own printer over its own streams, with its own colour decision
// and mode, so runs can go side by side in one process.
#pragma once

#include "internal/cliio/printer.h"
#include "internal/cliio/streamed_text.h"
#include "internal/cliio/streams.h"
#include "internal/cliio/styled_text.h"
#include "internal/cliio/styles.h"
