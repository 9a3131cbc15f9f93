#pragma once
// A user without a home folder (HOME unset or relative, and no account entry
// that gives one) has no data folder. Such a run keeps its settings, memory
// cards and save states in a folder of its own in the temporary folder,
// removed when the program ends, rather than beside the game or in the
// working folder; cards an earlier run left beside the game are still used
// there. Where no such folder can be made, nothing of the run is kept.

// Makes that folder the data folder and says so in one line; nothing when the
// user has a data folder.
void useRunDataFolderWithoutHome();

// Removes the run's data folder with what the run put in it; nothing when
// there is none.
void removeRunDataFolder();
