#pragma once
// Scratch files and folders of this run. Each entry "<folder><prefix><number>" is guarded by a lock file beside it
// ("<entry>.lock") that the process holds while the entry exists and that the system drops when the process ends;
// so several runs can share one scratch folder, and a later start can tell what a run that is gone left behind
// from what a live run holds. Files that belong to an entry are named "<entry>.<anything>" (e.g. a cut copy).
#include <QString>

namespace RunScratch {

enum class Kind { File, Folder };

// Creates a new entry that no other run holds: an empty file (owner only, 0600) or a folder (0700), and keeps its
// lock. Empty text when none can be made (the folder is missing or cannot be written).
QString Create(const QString& folder, const QString& prefix, Kind kind);

// This run's own folder below `parent` (made 0700 when missing), the same for every call while it exists; a new one
// when it was removed. Empty text when none can be made.
QString RunFolder(const QString& parent, const QString& prefix);

// Whether this run created the entry and still holds it.
bool Owns(const QString& path);

// Removes an entry of this run with its companion files and its lock. A name this run does not hold is left
// alone: false.
bool Remove(const QString& path);

// Removes from `folder` the entries under `prefix` (with their companions and locks) whose run is gone; what a
// live run holds stays. Returns how many entries were removed.
int SweepStale(const QString& folder, const QString& prefix);

// Removes every entry this run still holds. Runs by itself when the process ends normally.
void RemoveAll();

// Removes this run's entries when the process is interrupted (see Platform::InstallInterruptCleanup).
void InstallInterruptCleanup();

} // namespace RunScratch
