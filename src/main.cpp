// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuorvelMain.h"

// Hands the arguments to QuorvelMain::run and returns its result as the exit status.
int main(int argc, char** argv) { return quorvel::QuorvelMain::run(argc, argv); }
