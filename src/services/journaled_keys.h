// At the start of every run: the keys an earlier run left with changed
// access rights (it was cut short before it put them back) get the owner and
// DACL the journal holds for them.
#pragma once

// Puts back every journaled key, prints "Restored the access rights of
// <key>, ..." for each and records it, and removes its entry. A key that
// cannot be put back, an entry that does not parse and a journal that cannot
// be read or trusted each give a warning (the entry stays). 1 when nothing
// was left behind; 0 when the scan is incomplete.
int RestoreJournaledKeys();
