// The enter-room reply and the user list read through a parsed jsoncpp tree, as the program read them before
// it read their bytes in one pass: the reference the fuzz target and the tests hold the one-pass readers to.
#pragma once

#include <string>

#include "ZQCommands.h"
#include "ZQMsgFactory.h"

namespace tree_readers {

// BuildFromString as it was for these two commands: null for every other command.
CZQMessage* Build(const char* body, int len);
// Parse as it was.
void Parse(CZQEnterRoomMsg& m, const char* text, int len);
void Parse(CZQGetRoomUserMsg& m, const char* text, int len);

// The first field two replies differ in (empty when they are the same); null replies compare too.
std::string Difference(const CZQMessage* a, const CZQMessage* b);

}  // namespace tree_readers
