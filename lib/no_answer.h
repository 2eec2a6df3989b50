// SPDX-License-Identifier: MIT
// The tools' reactions to a byte nobody acknowledged (see NoAnswerReaction).
#pragma once

// "IO neodpovida", wait for a key (left queued), lines off, screen restored,
// end with 0. The lines stay at code 3 until then; no stop condition is sent.
[[noreturn]] void StopOnNoAnswer();

// "IO neodpovida" as a line of its own, joining a write that is still
// collecting (after its items); the transaction runs on.
void ReportNoAnswer();
