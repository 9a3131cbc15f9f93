#pragma once

class PS2Runtime;

// Hands the runtime's IOP host the EE library calls the IOP reaches back to:
// the memory-card calls behind the IOP's card service, the EE handlers of the
// SIF commands the IOP sends and the SIF library's scratch rings. A program
// does this once, before its runtime first resets the IOP.
void connectIopToEeLibraries(PS2Runtime& runtime);
