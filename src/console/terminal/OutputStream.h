// Every byte the program writes to the terminal goes through here, in the
// order written and none dropped: a batch put together in TerminalOutput
// and written whole, the terminal waited for while it takes no more (keys,
// answers and signals taken meanwhile); and the few bytes that answer the
// terminal or ring its bell, which go out after the batch being written,
// never inside it. The link's pace learns of every byte.
#pragma once

#include "console/terminal/KeyDecoder.h"
#include "console/terminal/LinkPace.h"
#include "console/terminal/OutputBuffer.h"

#include <cstdint>
#include <string_view>

// The batch being put together.
extern OutputBuffer TerminalOutput;
// How far behind the terminal is.
extern LinkPace TerminalPace;

// TerminalOutput to the terminal, and emptied; `leadingEnd` and
// `trailingEnd` are where the status questions in it end (-1: none).
void WriteBatch(int leadingEnd, int trailingEnd);
void FlushOutput();
// A status question onto the batch; where it ends.
int AppendQuestion();
// A reply or a bell: written now, or after the batch being written.
void SendAside(std::string_view bytes);

// The terminal has answered a question of the machine's.
void NoteTerminalAnswer(AnswerKind kind, std::int64_t arrival);
// Answers still on their way would reach the shell after the program: they
// are waited for, as long as the round trips seen say they may take. A
// hangup, the break key or an ending signal ends the wait.
void AwaitLastAnswers();

// On the way out, output waits for the terminal only while it goes on
// taking some; EndEnding goes back to waiting as long as it takes.
void BeginEnding();
void EndEnding();
// Output was given up part way since the last call: what the terminal
// shows is not known.
bool TakeOutputCut();
