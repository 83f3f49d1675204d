// The game's compiled-code table: 110 entries whose names and order follow from the object
// catalogue by the naming rules (scripts, then each object's events by type ascending and
// subtype descending, then room code), and the two call shapes.
// qv-test-link-target: traitor_house_logic
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "game/logic/handlers.h"

namespace {

// One row turns a word of the catalogue into the handler's word and its numbers. Different words
// may share a kind and type and differ only in subtype: Step and BeginStep are both Step, type 3,
// with subtypes 0 and 1.
struct EventForm {
  const char* token;  // as the catalogue below writes it; a trailing number is the subtype
  const char* kind;   // in the handler's name
  int type;
  int subtype;        // -1: the token's number (plus 10 for user events)
};

// The event forms of the catalogue.
constexpr EventForm kForms[] = {
    {"Create", "Create", 0, 0},          {"Destroy", "Destroy", 1, 0},
    {"Alarm", "Alarm", 2, -1},           {"Step", "Step", 3, 0},
    {"BeginStep", "Step", 3, 1},         {"LeftReleased", "Mouse", 6, 7},
    {"GlobalLeftPressed", "Mouse", 6, 53}, {"WheelUp", "Mouse", 6, 60},
    {"WheelDown", "Mouse", 6, 61},       {"User", "Other", 7, -1},
    {"AsyncDialog", "Other", 7, 63},     {"AsyncNetworking", "Other", 7, 68},
    {"Draw", "Draw", 8, 0},              {"DrawGUI", "Draw", 8, 64},
    {"KeyPress", "KeyPress", 9, -1},     {"KeyRelease", "KeyRelease", 10, -1},
};

// Objects with events, in object order, events as the catalogue lists them.
const std::vector<std::pair<std::string, std::string>> kCatalogue = {
    {"objNetworkController", "Create Destroy Alarm0 BeginStep AsyncNetworking"},
    {"objServerTable", "Alarm0 LeftReleased DrawGUI"},
    {"objServerSelectController", "Alarm0 AsyncNetworking"},
    {"btnDirectConnect", "LeftReleased"},
    {"btnStartGame", "LeftReleased Draw"},
    {"btnShowIP", "LeftReleased Draw"},
    {"objServerPlayerList", "Create DrawGUI"},
    {"btnReadyUp", "Create LeftReleased"},
    {"btnRefreshLobby", "LeftReleased"},
    {"objInfo", "Draw"},
    {"objMainMenuController", "Create"},
    {"btnBrowseServers", "Create LeftReleased AsyncDialog"},
    {"btnStartServer", "Create LeftReleased AsyncDialog"},
    {"objHelp", "LeftReleased"},
    {"objPlayer",
     "Create Alarm0 Step WheelDown WheelUp GlobalLeftPressed User7 User6 User5 User4 User3 User2 "
     "User1 User0 Draw KeyPress87 KeyPress83 KeyPress68 KeyPress65 KeyPress32 KeyPress16 "
     "KeyRelease87 KeyRelease83 KeyRelease68 KeyRelease65 KeyRelease16"},
    {"objHouse", "Create Draw"},
    {"objOtherPlayer", "Create Step Draw"},
    {"objDoor", "Create Draw"},
    {"objController", "Create"},
    {"objRender", "Draw"},
    {"objGui", "DrawGUI"},
    {"objChandTrap", "Create Step User10"},
    {"objFireAxe", "Create User10"},
    {"objBlood", "Create Destroy Draw"},
    {"objTimer", "Create Alarm0 User0 DrawGUI Draw"},
    {"objSound", "Create GlobalLeftPressed DrawGUI Draw"},
    {"objMusic", "Create GlobalLeftPressed DrawGUI Draw"},
    {"objHelpNextBtn", "LeftReleased"},
    {"objHelpScreen", "Create"},
    {"objHelpBackBtn", "LeftReleased"},
    {"objHelpMainMenuBtn", "LeftReleased"},
    {"objMessage", "Create Alarm0 DrawGUI Draw"},
    {"objRestart", "Create Alarm0 GlobalLeftPressed"},
};

// One catalogue word after parsing, with its final subtype, ready to be sorted and named.
struct Event {
  int type;
  int subtype;
  std::string kind;
};

// Tries every form and keeps the one that accounts for the whole word, not just its beginning.
// KeyPress87 becomes type 9, subtype 87, kind KeyPress.
Event Parse(const std::string& token) {
  const EventForm* best = nullptr;
  for (const EventForm& f : kForms) {
    std::string t = f.token;
    if (token.rfind(t, 0) != 0) continue;
    std::string rest = token.substr(t.size());
    // The emptiness check is needed because all_of is true for an empty range; without it a bare
    // Alarm would count as numbered and stoi would then throw.
    bool numeric = !rest.empty() && std::all_of(rest.begin(), rest.end(), ::isdigit);
    // A numbered form needs digits after it and a fixed form needs nothing after it. DrawGUI also
    // begins with Draw, but the leftover GUI rules that row out.
    if ((f.subtype == -1 && numeric) || (f.subtype != -1 && rest.empty())) best = &f;
  }
  // An unknown word fails the test and yields an empty event. The list keeps its length, so the
  // names after it still line up with their indices.
  if (!best) {
    ADD_FAILURE() << "unknown event " << token;
    return {};
  }
  int subtype = best->subtype;
  if (subtype == -1) {
    // The number is what follows the form's word. User events are then shifted by ten: User7
    // becomes 17 and User10 becomes 20.
    subtype = std::stoi(token.substr(std::string(best->token).size()));
    if (best->type == 7) subtype += 10;  // user event n is other 10 + n
  }
  return {best->type, subtype, best->kind};
}

// Builds the names from the rules alone, without looking at the game's table: 8 scripts, 97 object
// events and 5 room entries, 110 in all.
std::vector<std::string> ExpectedNames() {
  std::vector<std::string> names;
  for (const char* s : {"sendLobbyPacket", "ServerRecievedData", "clientRecievedData",
                        "connectDisconnectClient", "clientSendKey", "SendGameOver", "spurtBlood",
                        "play_sound"})
    names.push_back(std::string("qvs_Script_") + s);
  for (const auto& [object, list] : kCatalogue) {
    std::vector<Event> events;
    std::istringstream in(list);
    // Splits the list at spaces; the order of the words does not matter for different events,
    // since they are sorted next.
    for (std::string token; in >> token;) events.push_back(Parse(token));
    // Types rise while subtypes fall. For objTimer this gives Create_0, Alarm_0, Other_10,
    // Draw_64, Draw_0, so DrawGUI comes before Draw.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return a.type != b.type ? a.type < b.type : a.subtype > b.subtype;
    });
    for (const Event& e : events)
      names.push_back("qvs_Object_" + object + "_" + e.kind + "_" + std::to_string(e.subtype));
  }
  // The 107 in the server browser's name is also its code index: the object events end at 104 and
  // this is the third room entry.
  for (const char* r : {"qvs_Room_init_Create", "qvs_Room_MainMenu_Create",
                        "qvs_RoomCC_serverBrowser_107_Create", "qvs_Room_serverLobby_Create",
                        "qvs_Room_rmGame_Create"})
    names.push_back(r);
  return names;
}

// Returns the position of a name in the game's table, or -1 if it is not there. Since no expected
// index is negative, a missing name fails the comparison.
int IndexOf(const std::string& name) {
  const CompiledCodeEntry* table = game::CompiledCodeTable();
  for (int k = 0; k < game::kCompiledCodeCount; ++k)
    if (name == table[k].name) return k;
  return -1;
}

}  // namespace

TEST(GameCodeTable, NamesAndOrderFollowTheCatalogue) {
  std::vector<std::string> expected = ExpectedNames();
  // Both lengths are asserted first, so the loop can index the two tables up to 109 without going
  // past an end.
  ASSERT_EQ(expected.size(), 110u);
  ASSERT_EQ(game::kCompiledCodeCount, 110);
  const CompiledCodeEntry* table = game::CompiledCodeTable();
  for (int k = 0; k < 110; ++k) EXPECT_EQ(table[k].name, expected[k]) << "code index " << k;
}

TEST(GameCodeTable, CatalogueCodeIndicesLandOnTheirEntries) {
  // Code indices the object catalogue gives for the first and last event of a few objects.
  const std::pair<const char*, int> anchors[] = {
      {"qvs_Object_objNetworkController_Create_0", 8}, {"qvs_Object_objNetworkController_Other_68", 12},
      {"qvs_Object_objHelp_Mouse_7", 36},              {"qvs_Object_objPlayer_Create_0", 37},
      {"qvs_Object_objPlayer_Mouse_61", 40},           {"qvs_Object_objPlayer_Other_17", 43},
      {"qvs_Object_objPlayer_Other_10", 50},           {"qvs_Object_objPlayer_KeyPress_16", 57},
      {"qvs_Object_objPlayer_KeyRelease_16", 62},      {"qvs_Object_objTimer_Other_10", 83},
      {"qvs_Object_objTimer_Draw_64", 84},             {"qvs_Object_objRestart_Mouse_53", 104},
      {"qvs_RoomCC_serverBrowser_107_Create", 107},    {"qvs_Room_rmGame_Create", 109},
  };
  // These indices are written by hand and do not pass through Parse or the sorting, so they also
  // catch a mistake in the rules above. For example the 8 scripts fill 0 to 7, and the five events
  // of objNetworkController fill 8 to 12.
  for (const auto& [name, index] : anchors) EXPECT_EQ(IndexOf(name), index) << name;
}

TEST(GameCodeTable, ScriptsAndHandlersHaveTheirCallShapes) {
  const CompiledCodeEntry* table = game::CompiledCodeTable();
  for (int k = 0; k < 110; ++k) {
    // The scripts are the first eight entries. Each entry must have exactly one of the two
    // function pointers set: script for these, event for all the others, room code included.
    bool script = k < 8;
    EXPECT_EQ(table[k].script != nullptr, script) << table[k].name;
    EXPECT_EQ(table[k].event != nullptr, !script) << table[k].name;
  }
}
