// The signals the machine acts on between the program's calls: the stops
// and continues of job control, a new window size, a hangup. The break key's
// signals only press the break key (TerminalWait.cpp).
#pragma once

// Acts on every signal taken so far.
void HandleSignals();
// A job in the background waits, stopped, until the shell brings it to the
// foreground.
void WaitUntilForeground();
// While the window is too small for the screen, the run waits, its keys
// queued, until it is large enough and the screen has been drawn anew; the
// break key and the ending signals still act.
void AwaitScreenRoom();
