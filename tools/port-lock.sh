#!/usr/bin/env bash
# Runs a command while it alone may use the tests' fixed loopback ports (nginx's 127.0.0.1:7777 and 7443 to
# 7446, and 7777 of the updater twins' own test servers): the test command runs suites side by side.
# tools/serve-site.sh takes the same lock, and within a command that holds it takes it no second time.
# Usage: tools/port-lock.sh <command> [argument]...
[ -n "${UPDATER_PORTS_LOCKED:-}" ] && exec "$@"
exec 9> /tmp/updater-ports.lock && flock 9 || exit 1
# The lock is this script's alone: a program the command leaves running (Wine's server) must not hold it.
UPDATER_PORTS_LOCKED=1 "$@" 9>&-
