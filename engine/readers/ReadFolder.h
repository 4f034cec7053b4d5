#pragma once

// One folder read, with no state shared with anything: opened below a folder whose descriptor is
// held (or from the path the walk was asked for), listed with its entries' types settled, filtered
// to what the walk looks at, and the status of the files it keeps read relative to it. The reader
// threads call it outside their lock; tests call it on their own thread.

#include "engine/fs/FileSystem.h"
#include "engine/match/Wildcard.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace readers {

// Files whose status is read: every file the listing pattern presents, only those that the
// status pattern matches too, or none.
enum class StatusOf { All, Matching, None };

// What a walk keeps of each folder: fixed for the walk, the same on every reader. The matchers
// are each reader's own (a long pattern's matcher keeps scratch).
struct ReadRules {
    const platform::Wildcard* listed = nullptr;   // the entries listed
    const platform::Wildcard* statusOf = nullptr; // with StatusOf::Matching
    StatusOf status = StatusOf::All;
    // Only the subfolders that are read in their turn and the files whose status is read are
    // kept: for a walk that looks at nothing else.
    bool onlyWalked = false;
    // The subfolders (not links, not dot folders) found, to be read in their turn.
    bool subfolders = true;
    // Entered inside every folder below the one asked for, and that folder listed instead.
    std::string subPath;
};

// Where a folder lies: below the held folder base, down the names (each a folder's name in the
// one before it, none of them followed through a link); with no base, the first name is the path
// the walk was asked for, which may pass through links. Below the folder asked for, rules' subPath
// is entered in every folder on the way and in the folder itself.
struct Place {
    int base = -1;
    std::vector<const std::string*> names;
    // Of the folder it was found in: its file system, and whether its subfolders are entered.
    bool below = false; // found in a folder, not asked for by path
    dev_t parentDevice = 0;
    bool parentPseudo = false;
};

// A subfolder found, by name and where its record ends in the listing.
struct Found {
    std::string name;
    std::uint32_t pos = 0;
};

struct FolderRead {
    platform::FolderListing listing;
    std::vector<Found> subfolders;
    platform::FileDescriptor fd; // the folder's, kept when it has subfolders to open relative to it
    dev_t device = 0;            // of the folder listed
    bool pseudo = false; // a start folder on a pseudo file system: nothing below it is entered
    unsigned opens = 0;  // folders opened on the way, for tests
};

// A reader's buffer for the records of the folder it reads, kept from folder to folder.
struct Scratch {
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
};

// Reads the folder at place into out. A folder that cannot be opened or read leaves the result
// of its listing saying so; throws std::system_error when no descriptor came free in time, and
// std::bad_alloc.
void ReadFolder(const Place& place, const ReadRules& rules, Scratch& scratch, FolderRead& out);

// Opens the folder at place (the subPath inside it not entered yet); -1 with errno set when one
// on the way cannot be opened.
int OpenPlace(const Place& place, const std::string& subPath, unsigned& opens);

} // namespace readers
