// Everything a command test needs: the fake deployment, the process runner,
// the pseudo-terminal driver, file modes and the JSON check.
#pragma once

#include "tests/testkit/fake_deployment.h"
#include "tests/testkit/files.h"
#include "tests/testkit/json.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/runner.h"
