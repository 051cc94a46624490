#pragma once

// Qt compiles a regular expression to machine code and gives each thread that matches one a stack
// of its own for it. In a MinGW build that stack's end deadlocks the process's exit once a worker
// thread has matched (a content rule's pattern counted on the window's worker, an e-invoice's
// fields): the program never ends. Windows builds therefore match without that compilation. Call
// it first in main, before any expression is matched.
void match_expressions_without_jit();
