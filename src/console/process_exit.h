// The one place where the process really ends. The program ends through
// endProcess or fatalError, which finish their work and then call exitProcess;
// a test or fuzz build links its own exitProcess to get control back.
#pragma once

[[noreturn]] void exitProcess(int status);
