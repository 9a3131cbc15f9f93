#pragma once

// Thrown by a kernel service to unwind guest execution back to the scheduler
// loop: the calling thread blocks, ends, starts a nested guest call or must
// give up the processor at once. Only EeScheduler::runLoop catches it; the
// thread later resumes at the pc stored in its context.
struct EeDispatcherTransfer {};
