#!/usr/bin/env bats
# Input from someone else -- a working directory handed over in a tarball, a
# repository anyone may import into, a name typed by another user -- never
# escapes its root, runs a program or destroys a file. Each case is a row:
# the crafted input, the command, the message and exit status expected, and
# what must be unchanged afterwards (files outside the working directory, the
# user's texts, the archives). Every row runs against the real RCS programs.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
}

# ---------------------------------------------------------------------------
# Reserved names and paths that leave their root
# ---------------------------------------------------------------------------



# ---------------------------------------------------------------------------
# Symbolic links and files that are not regular files
# ---------------------------------------------------------------------------



# ---------------------------------------------------------------------------
# Read errors, tags that name nothing, commit steps that fail
# ---------------------------------------------------------------------------



# ---------------------------------------------------------------------------
# export, release, configured commands, exit status and messages
# ---------------------------------------------------------------------------



