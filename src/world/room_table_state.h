// The room templates of the game data and their order.
#pragma once

#include <cstdint>
#include <vector>

class CCode;
class CRoom;

struct RoomTableState {
  std::vector<CRoom*> templates;  // null for a hole
  std::vector<int32_t> order;
  std::vector<CCode*> retired;  // dropped by run-time edits, freed with the table
  std::vector<char*> retiredTexts;  // the texts those code objects were made from
};
