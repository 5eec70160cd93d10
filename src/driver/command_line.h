// The first argument, read before the run does anything else: a scan (silent
// or not), or an answer on the console that touches nothing on the machine.
#pragma once

struct CommandLine {
  enum Kind { kRun, kHelp, kVersion, kUnknownOption };
  Kind kind;
  // kRun: 1 when the first argument begins with "-s" (case-sensitive).
  int silent;
  // kUnknownOption: the argument as given.
  const wchar_t* argument;
};

// No argument or "-s...": a run. "/?", "-?", "/h", "-h", "/help", "-help",
// "--help" in any case: the usage text; "/version", "-version", "--version"
// in any case: the version; anything else is an unknown option.
CommandLine ReadCommandLine(int argc, wchar_t** argv);

// Prints the answer to a command line that is not a run and returns the
// exit code: 0 for the usage text and the version, 87 for an unknown option.
int AnswerCommandLine(const CommandLine& command);
