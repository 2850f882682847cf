#!/usr/bin/env bash
# Runs a command while it alone may use the tests' fixed loopback ports (127.0.0.1:7777, 7443 to 7446), which
# tools/serve-site.sh and the tests' own servers take: the test command runs suites side by side.
# Usage: tools/port-lock.sh <command> [argument]...
exec 9> /tmp/updater-ports.lock && flock 9 || exit 1
# The lock is this script's alone: a program the command leaves running (Wine's server) must not hold it.
"$@" 9>&-
