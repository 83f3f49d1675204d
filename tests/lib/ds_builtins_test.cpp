// The ds built-ins through the built-in call interface: ids and tables, the stack, queue and list
// families, nesting marks and their destruction, and the seeded shuffle.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <iterator>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "lib/lib_fixture.h"
#include "core/console.h"
#include "core/error_report.h"
#include "lib/ds_builtins.h"
#include "lib/ds_tables.h"
#include "lib/ds_value.h"
#include "lib/maths_builtins.h"

namespace {

// Drives the ds built-ins by name through Call and checks their results, and looks directly into
// the container tables where a result alone would not show enough. The tests share those global
// tables and write ids such as 0 or 1 as literals, so they count on starting with empty tables.
// Registration order comes first, then id handling, the stack, queue and list families, and the
// real-only fast calls compared with the general routines. The last tests cover sorting, seeded
// shuffling and the marks that make one container destroy another.
TEST_F(DsBuiltins, RegistersEveryFamilyInItsOrder) {
  int32_t first = Id("ds_set_precision");
  EXPECT_EQ(Id("ds_exists"), first + 1);
  EXPECT_EQ(Id("ds_stack_create"), first + 2);
  EXPECT_EQ(Id("ds_queue_create"), Id("ds_stack_read") + 1);
  EXPECT_EQ(Id("ds_list_create"), Id("ds_queue_read") + 1);
  // The list family ends with ds_list_set_pre, not ds_list_read as the stack and queue pattern
  // would suggest, because the three set functions come after the read.
  EXPECT_EQ(Id("ds_map_create"), Id("ds_list_set_pre") + 1);
  EXPECT_EQ(Id("ds_priority_create"), Id("ds_map_read") + 1);
  EXPECT_EQ(Id("ds_grid_create"), Id("ds_priority_read") + 1);
  // The block runs without gaps from ds_set_precision to ds_grid_sort: 2 general functions, 11
  // stack, 12 queue, 21 list, 24 map, 16 priority and 40 grid, 126 in all.
  EXPECT_EQ(Id("ds_grid_sort") - first + 1, 126);
  EXPECT_EQ(Code_Function_ArgCount(Id("ds_grid_set_grid_region")), 8);
}

// Ids are positions in the table that compiled game files index: every name keeps its place and
// its argument count.
TEST_F(DsBuiltins, EveryNameHoldsItsPositionAndArgumentCount) {
  struct Entry {
    const char* name;
    int32_t args;
  };
  const Entry order[] = {
      {"ds_set_precision", 1}, {"ds_exists", 2}, {"ds_stack_create", 0}, {"ds_stack_destroy", 1},
      {"ds_stack_clear", 1}, {"ds_stack_copy", 2}, {"ds_stack_size", 1}, {"ds_stack_empty", 1},
      {"ds_stack_push", 2}, {"ds_stack_pop", 1}, {"ds_stack_top", 1}, {"ds_stack_write", 1},
      {"ds_stack_read", 2}, {"ds_queue_create", 0}, {"ds_queue_destroy", 1}, {"ds_queue_clear", 1},
      {"ds_queue_copy", 2}, {"ds_queue_size", 1}, {"ds_queue_empty", 1}, {"ds_queue_enqueue", 2},
      {"ds_queue_dequeue", 1}, {"ds_queue_head", 1}, {"ds_queue_tail", 1}, {"ds_queue_write", 1},
      {"ds_queue_read", 2}, {"ds_list_create", 0}, {"ds_list_destroy", 1}, {"ds_list_clear", 1},
      {"ds_list_copy", 2}, {"ds_list_size", 1}, {"ds_list_empty", 1}, {"ds_list_add", 2},
      {"ds_list_insert", 3}, {"ds_list_replace", 3}, {"ds_list_delete", 2}, {"ds_list_find_index", 2},
      {"ds_list_find_value", 2}, {"ds_list_mark_as_list", 2}, {"ds_list_mark_as_map", 2},
      {"ds_list_sort", 2}, {"ds_list_shuffle", 1}, {"ds_list_write", 1}, {"ds_list_read", 2},
      {"ds_list_set", 3}, {"ds_list_set_post", 3}, {"ds_list_set_pre", 3}, {"ds_map_create", 0},
      {"ds_map_destroy", 1}, {"ds_map_clear", 1}, {"ds_map_copy", 2}, {"ds_map_size", 1},
      {"ds_map_empty", 1}, {"ds_map_add", 3}, {"ds_map_set", 3}, {"ds_map_set_pre", 3},
      {"ds_map_set_post", 3}, {"ds_map_add_list", 3}, {"ds_map_add_map", 3}, {"ds_map_replace", 3},
      {"ds_map_replace_list", 3}, {"ds_map_replace_map", 3}, {"ds_map_delete", 2}, {"ds_map_exists", 2},
      {"ds_map_find_value", 2}, {"ds_map_find_previous", 2}, {"ds_map_find_next", 2},
      {"ds_map_find_first", 1}, {"ds_map_find_last", 1}, {"ds_map_write", 1}, {"ds_map_read", 2},
      {"ds_priority_create", 0}, {"ds_priority_destroy", 1}, {"ds_priority_clear", 1},
      {"ds_priority_copy", 2}, {"ds_priority_size", 1}, {"ds_priority_empty", 1}, {"ds_priority_add", 3},
      {"ds_priority_change_priority", 3}, {"ds_priority_find_priority", 2}, {"ds_priority_delete_value", 2},
      {"ds_priority_delete_min", 1}, {"ds_priority_find_min", 1}, {"ds_priority_delete_max", 1},
      {"ds_priority_find_max", 1}, {"ds_priority_write", 1}, {"ds_priority_read", 2}, {"ds_grid_create", 2},
      {"ds_grid_destroy", 1}, {"ds_grid_copy", 2}, {"ds_grid_resize", 3}, {"ds_grid_width", 1},
      {"ds_grid_height", 1}, {"ds_grid_clear", 2}, {"ds_grid_set", 4}, {"ds_grid_set_pre", 4},
      {"ds_grid_set_post", 4}, {"ds_grid_add", 4}, {"ds_grid_multiply", 4}, {"ds_grid_set_region", 6},
      {"ds_grid_add_region", 6}, {"ds_grid_multiply_region", 6}, {"ds_grid_set_disk", 5},
      {"ds_grid_add_disk", 5}, {"ds_grid_multiply_disk", 5}, {"ds_grid_set_grid_region", 8},
      {"ds_grid_add_grid_region", 8}, {"ds_grid_multiply_grid_region", 8}, {"ds_grid_get", 3},
      {"ds_grid_get_sum", 5}, {"ds_grid_get_max", 5}, {"ds_grid_get_min", 5}, {"ds_grid_get_mean", 5},
      {"ds_grid_get_disk_sum", 4}, {"ds_grid_get_disk_max", 4}, {"ds_grid_get_disk_min", 4},
      {"ds_grid_get_disk_mean", 4}, {"ds_grid_value_exists", 6}, {"ds_grid_value_x", 6},
      {"ds_grid_value_y", 6}, {"ds_grid_value_disk_exists", 5}, {"ds_grid_value_disk_x", 5},
      {"ds_grid_value_disk_y", 5}, {"ds_grid_shuffle", 1}, {"ds_grid_write", 1}, {"ds_grid_read", 2},
      {"ds_grid_sort", 3},
  };
  // Positions are counted from the first name, so the block may start anywhere in the built-in
  // table but must stay contiguous. A function inserted in the middle shifts each later name and
  // fails from that row on.
  int32_t first = Id(order[0].name);
  for (size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(Id(order[i].name), first + static_cast<int32_t>(i)) << order[i].name;
    EXPECT_EQ(Code_Function_ArgCount(Id(order[i].name)), order[i].args) << order[i].name;
  }
}

TEST_F(DsBuiltins, IdsReuseTheLowestEmptySlotPerKind) {
  // The second argument of ds_exists picks the kind: 1 is a map, 2 a list and 3 a stack. An
  // unknown kind such as 7 answers 0 instead of matching anything.
  EXPECT_EQ(Call("ds_exists", {0, 3}).real(), 0);
  EXPECT_EQ(Call("ds_stack_create").real(), 0);
  EXPECT_EQ(Call("ds_exists", {0, 3}).real(), 1);
  EXPECT_EQ(Call("ds_exists", {0, 7}).real(), 0);
  EXPECT_EQ(Call("ds_exists", {0, 2}).real(), 0);  // kinds have separate tables

  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call("ds_list_create").real(), i);
  // Freeing list 1 leaves a hole between 0 and 2. The next create fills it, and the one after that
  // has no hole left and extends the table to 3.
  Call("ds_list_destroy", {1});
  EXPECT_EQ(Call("ds_list_create").real(), 1);
  EXPECT_EQ(Call("ds_list_create").real(), 3);

  // Two reservations taken before either is filled get distinct ids.
  int32_t a = Ds_NewListIndex(), b = Ds_NewListIndex();
  EXPECT_NE(a, b);
  // The reserved slots have to be filled through Store with the ids just handed out; the test
  // keeps no pointer of its own to the new lists.
  Ds_ListTable.Store(a, new CDS_List());
  Ds_ListTable.Store(b, new CDS_List());
}

TEST_F(DsBuiltins, IdsRoundHalvesToEvenExceptFindIndexWhichTruncates) {
  // Lists 0, 1 and 2 exist and list 0 stays empty, so the text that comes back tells which list an
  // id was rounded to.
  for (int i = 0; i < 3; ++i) Call("ds_list_create");
  Call("ds_list_add", {1, "one"});
  Call("ds_list_add", {2, "two"});
  // 1.5 and 2.5 both go to the even 2, and 1.7 to the nearest, also 2. ds_list_find_index instead
  // cuts 1.7 down to 1, where "one" sits at position 0.
  EXPECT_EQ(Call("ds_list_find_value", {1.5, 0}).text(), "two");
  EXPECT_EQ(Call("ds_list_find_value", {2.5, 0}).text(), "two");
  EXPECT_EQ(Call("ds_list_find_value", {1.7, 0}).text(), "two");
  EXPECT_EQ(Call("ds_list_find_index", {1.7, "one"}).real(), 0);  // list 1
}

TEST_F(DsBuiltins, BadIdsAreReportedExceptQuietDestroys) {
  struct Case {
    const char* name;
    std::vector<Val> args;
    bool reported;
  };
  // Creating and destroying one list and one map leaves slot 0 inside each table but empty. That
  // is the quiet case for their destroy calls; an id beyond the table, such as map 1, is still
  // reported.
  Call("ds_list_create");
  Call("ds_map_create");
  Call("ds_list_destroy", {0});
  Call("ds_map_destroy", {0});
  const Case cases[] = {
      {"ds_stack_destroy", {0}, true},
      {"ds_stack_pop", {4}, true},
      {"ds_queue_size", {-1}, true},
      {"ds_list_destroy", {0}, false},  // empty slot: silent
      {"ds_list_destroy", {-1}, true},
      {"ds_list_destroy", {9}, true},
      {"ds_map_destroy", {0}, false},
      {"ds_map_destroy", {1}, true},
      {"ds_priority_destroy", {0}, true},
      {"ds_grid_get", {0, 0, 0}, true},
      {"ds_list_copy", {0, 5}, true},
  };
  for (const Case& c : cases) {
    Error_ResetState();
    // Set after the reset in each round, so that dialogs are off when the failing call runs.
    Core_ErrorState().dialogs = false;
    Call(c.name, c.args);
    // Comparing the two truth values checks both directions: a missing report fails, and so does a
    // report from a destroy that should stay silent.
    EXPECT_EQ(LastError().find(kMissing) != std::string::npos, c.reported) << c.name;
  }
}

TEST_F(DsBuiltins, StackAndQueueBasics) {
  double s = Call("ds_stack_create").real();
  // Taking from an empty stack gives the real 0 and does not fail; the empty queue below answers
  // the same way.
  EXPECT_EQ(Call("ds_stack_pop", {s}).real(), 0);
  Call("ds_stack_push", {s, 1});
  Call("ds_stack_push", {s, "top"});
  // Copying a stack onto itself must not clear the source before reading it, so both values have
  // to be there afterwards.
  Call("ds_stack_copy", {s, s});
  EXPECT_EQ(Call("ds_stack_size", {s}).real(), 2);
  EXPECT_EQ(Call("ds_stack_top", {s}).text(), "top");
  EXPECT_EQ(Call("ds_stack_pop", {s}).text(), "top");
  EXPECT_EQ(Call("ds_stack_pop", {s}).real(), 1);
  EXPECT_EQ(Call("ds_stack_empty", {s}).real(), 1);

  double q = Call("ds_queue_create").real();
  EXPECT_EQ(Call("ds_queue_dequeue", {q}).real(), 0);
  // Twenty values go in and seventeen come out in order of arrival, which leaves 18, 19 and 20.
  // That many removals is enough to make the queue move its live values.
  for (int i = 1; i <= 20; ++i) Call("ds_queue_enqueue", {q, i});
  for (int i = 1; i <= 17; ++i) EXPECT_EQ(Call("ds_queue_dequeue", {q}).real(), i);
  EXPECT_EQ(Call("ds_queue_size", {q}).real(), 3);
  EXPECT_EQ(Call("ds_queue_head", {q}).real(), 18);
  EXPECT_EQ(Call("ds_queue_tail", {q}).real(), 20);
  // Compaction moved the three live values to the front.
  const CDS_Queue* queue = Ds_QueueTable.Get(0);
  EXPECT_EQ(queue->HeadIndex(), 0);
  // The tail index is one past the last live value, so three values starting at 0 give 3.
  EXPECT_EQ(queue->TailIndex(), 3);
  EXPECT_EQ(Ds_QueueSizeById(0), 3);
  ScriptValue out{};
  Ds_QueueDequeueById(0, &out);
  EXPECT_EQ(out.real, 18);
  // The direct size function takes a bad id as an empty queue and returns 0.
  EXPECT_EQ(Ds_QueueSizeById(-1), 0);
}

TEST_F(DsBuiltins, QueueCopyKeepsSlotsAndCapacity) {
  double a = Call("ds_queue_create").real(), b = Call("ds_queue_create").real();
  // After the dequeue, the values 1 to 15 are live but the tail still stands at the end of the
  // storage. A copy that sized its storage by the live count and kept the slot positions would
  // have no room for the last value.
  for (int i = 0; i < 16; ++i) Call("ds_queue_enqueue", {a, i});  // tail == capacity
  Call("ds_queue_dequeue", {a});
  Call("ds_queue_copy", {b, a});
  // The written text is compared in full, so the copy has to match the original in its layout as
  // well as in its values.
  EXPECT_EQ(Call("ds_queue_write", {b}).text(), Call("ds_queue_write", {a}).text());
  EXPECT_EQ(Call("ds_queue_tail", {b}).real(), 15);
}

TEST_F(DsBuiltins, CopyOntoItselfLeavesEveryKindAsItWas) {
  struct Kind {
    const char* prefix;
    std::vector<Val> createArgs;
    const char* fill;
    std::vector<Val> fillArgs;  // after the id
  };
  const Kind kinds[] = {
      {"ds_stack", {}, "ds_stack_push", {"a"}},
      {"ds_queue", {}, "ds_queue_enqueue", {"a"}},
      {"ds_list", {}, "ds_list_add", {"a"}},
      {"ds_priority", {}, "ds_priority_add", {"a", 3}},
      {"ds_grid", {2, 2}, "ds_grid_set", {1, 1, "a"}},
  };
  for (const Kind& k : kinds) {
    std::string p = k.prefix;
    Val id = Call((p + "_create").c_str(), k.createArgs);
    // The id goes in front because every fill function takes the container first; the table rows
    // hold just the arguments that follow it.
    std::vector<Val> fill{id};
    fill.insert(fill.end(), k.fillArgs.begin(), k.fillArgs.end());
    Call(k.fill, fill);
    Call(k.fill, fill);
    // The written form serves as a snapshot taken before the copy, so one comparison covers
    // whatever the kind stores, including the priorities.
    std::string before = Call((p + "_write").c_str(), {id}).text();
    Call((p + "_copy").c_str(), {id, id});
    EXPECT_EQ(Call((p + "_write").c_str(), {id}).text(), before) << p;
  }
}

TEST_F(DsBuiltins, ListPositionsInsertSetAndReplace) {
  double l = Call("ds_list_create").real();
  // Setting position 3 of an empty list grows it to four elements and fills 0 to 2 with the real
  // 0. The post form returns what was there before, which is 0 for a new position and "x" on the
  // second call.
  EXPECT_EQ(Call("ds_list_set_post", {l, 3, "x"}).real(), 0);
  EXPECT_EQ(Call("ds_list_size", {l}).real(), 4);
  EXPECT_EQ(Call("ds_list_find_value", {l, 2}).real(), 0);
  EXPECT_EQ(Call("ds_list_find_value", {l, 3}).text(), "x");
  EXPECT_EQ(Call("ds_list_set_post", {l, 3, "y"}).text(), "x");
  EXPECT_EQ(Call("ds_list_set_pre", {l, -1, "z"}).text(), "z");  // result set, list untouched
  EXPECT_EQ(Call("ds_list_size", {l}).real(), 4);

  // The list has four elements here, so 4 is the end and appends. It then has five, which makes 6
  // one past the end and leaves the list alone.
  Call("ds_list_insert", {l, 4, "end"});   // size: appends
  Call("ds_list_insert", {l, 6, "no"});    // size + 1: nothing
  Call("ds_list_insert", {l, -1, "no"});
  // Replace never grows a list: position 5 equals the size and is ignored, where ds_list_set would
  // have extended the list.
  Call("ds_list_replace", {l, 5, "no"});
  Call("ds_list_delete", {l, 9});
  EXPECT_EQ(Call("ds_list_size", {l}).real(), 5);
  EXPECT_EQ(Call("ds_list_find_value", {l, 4}).text(), "end");
  EXPECT_EQ(Call("ds_list_find_value", {l, 99}).real(), 0);

  // Positions past the size limit are refused instead of allocated.
  Call("ds_list_set", {l, 2147483647.0, 1});
  Call("ds_list_set", {l, 1e300, 1});
  EXPECT_EQ(Call("ds_list_size", {l}).real(), 5);
}

// Positions inside the list are read and written in line, the rest the general way: both round
// alike, and a write replaces a text or a real with either.
TEST_F(DsBuiltins, ListElementsReadAndWriteAlikeInsideAndOutside) {
  double l = Call("ds_list_create").real();
  for (Val v : {Val(10), Val("a"), Val(30)}) Call("ds_list_add", {l, v});
  const struct {
    double position;
    double real;  // -1: the text "a"
  } reads[] = {{0, 10}, {0.5, 10}, {1.5, 30}, {2.5, 30}, {-0.4, 10}, {-0.6, 0}, {1, -1}, {3, 0}, {1e10, 0}};
  // Rounding goes to the nearest position with halves to even: 0.5 gives 0, 1.5 and 2.5 give 2,
  // and -0.4 gives 0. By contrast, -0.6 becomes -1, which lies outside and reads as 0, as do 3 and
  // 1e10.
  for (const auto& r : reads) {
    Val got = Call("ds_list_find_value", {l, r.position});
    // A negative expectation stands for the text, which works because none of the reals in the
    // list is negative.
    if (r.real < 0) EXPECT_EQ(got.text(), "a") << r.position;
    else EXPECT_EQ(got.real(), r.real) << r.position;
  }
  EXPECT_EQ(Call("ds_list_find_value", {l}).real(), 10);  // a missing position counts as 0
  // These writes cover real to text at 0 and 2, text to real at 1, and text to text when -0.4
  // rounds to 0 and "v" takes the place of "t". The size stays 3, so none of them appended.
  Call("ds_list_replace", {l, 0, "t"});
  Call("ds_list_set", {l, 1, 5});
  Call("ds_list_replace", {l, 2.5, "u"});
  Call("ds_list_set", {l, -0.4, "v"});
  EXPECT_EQ(Call("ds_list_find_value", {l, 0}).text(), "v");
  EXPECT_EQ(Call("ds_list_find_value", {l, 1}).real(), 5);
  EXPECT_EQ(Call("ds_list_find_value", {l, 2}).text(), "u");
  EXPECT_EQ(Call("ds_list_size", {l}).real(), 3);
}

// Everything the containers of RealCallFixture hold, marks and texts included.
std::string ContainerState() {
  // The kind goes in front of the value so that a marked element and a plain real with the same
  // number print differently. Reals print with six decimals, so smaller differences do not show.
  auto value = [](const ScriptValue& v) {
    return std::to_string(v.kind) + ":" + (v.kind == VALUE_STRING ? ScriptValue_Text(v) : std::to_string(v.real));
  };
  std::string out;
  // An empty list slot is skipped, but the grid, queues and stack below are used without a check,
  // so RealCallFixture has to run before this function.
  for (int32_t id = 0; id < 2; ++id)
    if (CDS_List* l = Ds_ListTable.Get(id)) {
      out += "list" + std::to_string(id) + "[";
      for (int32_t i = 0; i < l->Size(); ++i) out += value(*l->At(i)) + " ";
      out += "]";
    }
  const CDS_Grid* g = Ds_GridTable.Get(0);
  out += "grid[";
  for (int32_t x = 0; x < g->Width(); ++x)
    for (int32_t y = 0; y < g->Height(); ++y) out += value(*g->Cell(x, y)) + " ";
  out += "]";
  for (int32_t id = 0; id < 3; ++id) {
    const CDS_Queue* q = Ds_QueueTable.Get(id);
    out += " queue" + std::to_string(id) + " of " + std::to_string(q->Size());
    // An empty queue has no head and prints just its size. For the others the two ends and the
    // size are recorded, not the values between them.
    if (q->Head()) out += " from " + value(*q->Head()) + " to " + value(*q->Tail());
  }
  return out + " stack " + std::to_string(Ds_StackTable.Get(0)->Size());
}

// List 0: 10, "a", 30 and the real 1 marked as naming list 1 (empty); grid 0, 3 x 2, with a text
// at (1, 1); queue 0 of two reals, queue 1 empty, queue 2 with a text at its head; stack 0 empty.
void RealCallFixture() {
  using qvtest::CallBuiltin;
  // Emptying the tables first makes the new ids start at 0 again. The calls below and the case
  // table name containers by fixed ids and depend on this.
  Ds_FreeAll();
  CallBuiltin("ds_list_create");
  CallBuiltin("ds_list_create");
  for (qvtest::Val v : {qvtest::Val(10), qvtest::Val("a"), qvtest::Val(30), qvtest::Val(1)}) CallBuiltin("ds_list_add", {0, v});
  // Position 3 holds the real 1, so the mark makes that element name list 1.
  CallBuiltin("ds_list_mark_as_list", {0, 3});
  CallBuiltin("ds_grid_create", {3, 2});
  CallBuiltin("ds_grid_set", {0, 0, 0, 4});
  CallBuiltin("ds_grid_set", {0, 1, 1, "t"});
  CallBuiltin("ds_grid_set", {0, 2, 1, 6});
  CallBuiltin("ds_queue_create");
  CallBuiltin("ds_queue_enqueue", {0, 1});
  CallBuiltin("ds_queue_enqueue", {0, 2});
  CallBuiltin("ds_queue_create");
  CallBuiltin("ds_queue_create");
  CallBuiltin("ds_queue_enqueue", {2, "q"});
  CallBuiltin("ds_queue_enqueue", {2, 3});
  CallBuiltin("ds_stack_create");
}

// A built-in's real call does exactly what its routine does with the same reals (its value, the
// containers it changes, no report), or declines having changed nothing: the common accesses
// are taken; rounding to the wrong position, a missing id, a position outside, a text or fewer
// arguments are left to the routine.
TEST_F(DsBuiltins, RealCallsDoWhatTheRoutinesDoOrDecline) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Some rows turn on what the fixture holds. Position 1 of list 0 is a text and is declined,
  // while the marked position 3 is taken and reads as a plain real. Grid position (2.4, 0.6)
  // rounds to (2, 1), which holds 6. Setting list position 4 would grow the list and is left to
  // the routine. Dequeuing from the empty queue 1 is taken, but queue 2 has a text at its head and
  // is declined.
  const struct {
    const char* name;
    std::vector<double> args;
    bool taken;
  } cases[] = {
      {"ds_list_find_value", {0, 0}, true},      {"ds_list_find_value", {0, 0.5}, true},
      {"ds_list_find_value", {0, 1.5}, true},    {"ds_list_find_value", {0, 2.5}, true},
      {"ds_list_find_value", {0, -0.4}, true},   {"ds_list_find_value", {0, 3}, true},
      {"ds_list_find_value", {0.4, 2}, true},    {"ds_list_find_value", {0, 1}, false},
      {"ds_list_find_value", {0, -0.6}, false},  {"ds_list_find_value", {0, 4}, false},
      {"ds_list_find_value", {0, 1e10}, false},  {"ds_list_find_value", {0, nan}, false},
      {"ds_list_find_value", {5, 0}, false},     {"ds_list_find_value", {-1, 0}, false},
      {"ds_list_find_value", {0}, false},        {"ds_list_replace", {0, 0, 99}, true},
      {"ds_list_replace", {0, 3, 99}, true},      {"ds_list_set", {0, 2.5, 99}, true},
      {"ds_list_replace", {0, 1, 99}, false},    {"ds_list_set", {0, 4, 99}, false},
      {"ds_list_replace", {0, 0}, false},        {"ds_list_set", {7, 0, 1}, false},
      {"ds_list_size", {0.6}, true},             {"ds_list_size", {1.4}, true},
      {"ds_list_empty", {1}, true},              {"ds_list_size", {9}, false},
      {"ds_list_empty", {}, false},              {"ds_grid_get", {0, 0, 0}, true},
      {"ds_grid_get", {0, 2.4, 0.6}, true},      {"ds_grid_get", {0, 0, 1}, true},
      {"ds_grid_get", {0, 1, 1}, false},         {"ds_grid_get", {0, 3, 0}, false},
      {"ds_grid_get", {0, -1, 0}, false},        {"ds_grid_get", {0, 0}, false},
      {"ds_grid_get", {3, 0, 0}, false},         {"ds_grid_set", {0, 0, 0, 5}, true},
      {"ds_grid_set", {0, 2, 0, -1}, true},      {"ds_grid_set", {0, 1, 1, 5}, false},
      {"ds_grid_set", {0, 2, 2, 5}, false},      {"ds_grid_set", {0, 0, 0}, false},
      {"ds_grid_width", {0}, true},              {"ds_grid_height", {0}, true},
      {"ds_grid_width", {2}, false},             {"ds_queue_size", {0}, true},
      {"ds_queue_empty", {0}, true},             {"ds_stack_size", {0}, true},
      {"ds_stack_empty", {0}, true},             {"ds_queue_size", {3}, false},
      {"ds_stack_empty", {}, false},             {"ds_list_add", {0, 5}, true},
      {"ds_list_add", {1, -2.5}, true},          {"ds_list_add", {0}, false},
      {"ds_list_add", {4, 5}, false},            {"ds_queue_enqueue", {0, 3}, true},
      {"ds_queue_enqueue", {2, 4}, true},        {"ds_queue_enqueue", {0}, false},
      {"ds_queue_dequeue", {0}, true},           {"ds_queue_dequeue", {1}, true},
      {"ds_queue_dequeue", {2}, false},          {"ds_queue_dequeue", {3}, false},
  };
  for (const auto& c : cases) {
    // Many rows share a function name, so the label adds the argument count and the first and last
    // argument; without arguments both show as a dash.
    const std::string label = std::string(c.name) + " of " + std::to_string(c.args.size()) + " arguments, first " +
                              (c.args.empty() ? "-" : std::to_string(c.args[0])) + ", last " +
                              (c.args.empty() ? "-" : std::to_string(c.args.back()));
    // Each case builds the same containers twice, once for the routine and once for the real call.
    // Without the second build the real call would start from whatever the routine had already
    // changed.
    RealCallFixture();
    const std::string before = ContainerState();
    std::vector<Val> values(c.args.begin(), c.args.end());
    Error_ResetState();
    const Val routine = Call(c.name, values);
    const std::string routineReport = LastError();
    const std::string routineState = ContainerState();

    RealCallFixture();
    // Drop whatever the routine reported, since a real call has to leave the report empty whether
    // it takes the call or declines it.
    Error_ResetState();
    const BuiltinFunction* f = Code_Function_Get(Id(c.name));
    // Stops the test here, because the next step calls through this pointer.
    ASSERT_NE(f->realCall, nullptr) << label;
    // An unlikely number that must still be there after a declined call, which shows that the
    // result was not written.
    double value = -12345;
    const bool taken = f->realCall(c.args.data(), static_cast<int32_t>(c.args.size()), &value);
    EXPECT_EQ(taken, c.taken) << label;
    EXPECT_EQ(LastError(), "") << label;
    if (taken) {
      // A real call can return nothing but a real, so it may take a case only where the routine
      // also gives a real and reports nothing.
      EXPECT_EQ(routine.v.kind, VALUE_REAL) << label;
      EXPECT_EQ(value, routine.real()) << label;
      EXPECT_EQ(routineReport, "") << label;
      EXPECT_EQ(ContainerState(), routineState) << label;
    } else {
      EXPECT_EQ(value, -12345) << label;
      // The snapshot comes from the first build, but the second build made identical containers,
      // so any difference is a change made by the declined call.
      EXPECT_EQ(ContainerState(), before) << label;
    }
  }
}

TEST_F(DsBuiltins, ListFindIndexUsesTheTolerance) {
  double l = Call("ds_list_create").real();
  for (int i = 1; i <= 3; ++i) Call("ds_list_add", {l, i});
  // The difference from 2 is far below the default tolerance, so the element at position 1
  // matches.
  EXPECT_EQ(Call("ds_list_find_index", {l, 2.000000001}).real(), 1);
  // Reals are narrowed to single precision first.
  Call("ds_list_add", {l, 100000001});
  // Near one hundred million, single-precision numbers are 8 apart, so 100000001 and 100000000
  // narrow to the same number and the value at position 3 is found.
  EXPECT_EQ(Call("ds_list_find_index", {l, 100000000}).real(), 3);
  // The sign is dropped, so -0.5 becomes a tolerance of 0.5. The value 2.4 is then 1.4 away from 1
  // and 0.4 away from 2, which makes position 1 the first match.
  Call("ds_set_precision", {-0.5});
  EXPECT_EQ(Ds_Precision, 0.5);
  EXPECT_EQ(Call("ds_list_find_index", {l, 2.4}).real(), 1);
  Call("ds_set_precision", {0});
  // With a tolerance of 0 even an exact 2 is not found: the difference has to be below the
  // tolerance, and 0 is not below 0.
  EXPECT_EQ(Call("ds_list_find_index", {l, 2}).real(), -1);
}

TEST_F(DsBuiltins, ListSortOrdersRealsBeforeStringsAndHandlesEqualsByDirection) {
  double l = Call("ds_list_create").real();
  Call("ds_list_add", {l, 2});
  Call("ds_list_add", {l, "a"});
  Call("ds_list_add", {l, 1});
  // The direction switches at one half: 0.5 still sorts ascending and 0.4999 descending. Ascending
  // gives 1, 2, "a"; descending brings the text to the front.
  Call("ds_list_sort", {l, 0.5});
  EXPECT_EQ(Call("ds_list_find_value", {l, 0}).real(), 1);
  EXPECT_EQ(Call("ds_list_find_value", {l, 1}).real(), 2);
  EXPECT_EQ(Call("ds_list_find_value", {l, 2}).text(), "a");
  Call("ds_list_sort", {l, 0.4999});
  EXPECT_EQ(Call("ds_list_find_value", {l, 0}).text(), "a");

  // Equal within the tolerance: ascending keeps the order, descending swaps.
  double e = Call("ds_list_create").real();
  Call("ds_list_add", {e, 1});
  // The two values differ by less than the tolerance and compare as equal, yet remain
  // distinguishable when read back, which shows whether the sort moved them.
  Call("ds_list_add", {e, 1.000000001});
  Call("ds_list_sort", {e, 1});
  EXPECT_EQ(Call("ds_list_find_value", {e, 0}).real(), 1);
  Call("ds_list_sort", {e, 0});
  EXPECT_EQ(Call("ds_list_find_value", {e, 0}).real(), 1.000000001);
}

TEST_F(DsBuiltins, SeededShuffleIsTheSameOnEveryMachine) {
  // Golden orders worked out by hand from the generator's seeding and step rules.
  struct Case {
    double seed;
    int count;
    std::vector<double> order;
  };
  const Case cases[] = {
      {2101988, 10, {8, 2, 7, 3, 6, 1, 0, 5, 9, 4}},
      {4242, 5, {3, 1, 2, 4, 0}},
      {7, 0, {}},
  };
  for (const Case& c : cases) {
    double l = Call("ds_list_create").real();
    // Each element equals its starting position, so the expected order reads directly as the
    // permutation the shuffle applied.
    for (int i = 0; i < c.count; ++i) Call("ds_list_add", {l, i});
    // Seed right before each shuffle; the generator's state carries over from one draw to the
    // next, so a draw in between would change the order. The row with no elements checks that an
    // empty list stays empty.
    Call("random_set_seed", {c.seed});
    Call("ds_list_shuffle", {l});
    EXPECT_EQ(ListReals(l), c.order) << c.seed;
  }
}

TEST_F(DsBuiltins, MarksNameNestedContainersThatClearDestroys) {
  double outer = Call("ds_list_create").real();
  for (int i = 0; i < 3; ++i) Call("ds_list_create");  // lists 1..3
  Call("ds_list_add", {outer, 3});
  Call("ds_list_add", {outer, 2});
  Val marked = Call("ds_list_mark_as_list", {outer, 0});
  EXPECT_EQ(marked.real(), 3);
  EXPECT_EQ(marked.v.kind, VALUE_REAL);  // results never carry marks
  Call("ds_list_mark_as_list", {outer, 1});
  // Position 7 is outside the list, so nothing is marked and the result is 0.
  EXPECT_EQ(Call("ds_list_mark_as_list", {outer, 7}).real(), 0);
  EXPECT_EQ(Call("ds_list_find_value", {outer, 0}).v.kind, VALUE_REAL);

  // This removes the element that names list 2, so list 2 survives the later clear too. The
  // element naming list 3 stays at position 0.
  Call("ds_list_delete", {outer, 1});  // deleting a marked element destroys nothing
  EXPECT_EQ(Call("ds_exists", {2, 2}).real(), 1);

  double copy = Call("ds_list_create").real();
  Call("ds_list_copy", {copy, outer});
  // Clearing destroys list 3 through the remaining mark but keeps the outer list itself. The
  // copy's element still holds the number 3, although that list is gone.
  Call("ds_list_clear", {outer});
  EXPECT_EQ(Call("ds_exists", {3, 2}).real(), 0);
  EXPECT_EQ(Call("ds_list_find_value", {copy, 0}).real(), 3);  // the copy still names it
  EXPECT_EQ(Call("ds_exists", {outer, 2}).real(), 1);
}

TEST_F(DsBuiltins, SelfMarksAndCyclesEndOnClearAndDestroy) {
  // A list that names itself.
  double self = Call("ds_list_create").real();
  Call("ds_list_add", {self, self});
  Call("ds_list_mark_as_list", {self, 0});
  // The element names the list being cleared. The list has to come out empty but still exist, so
  // the mark must not destroy the container it sits in.
  Call("ds_list_clear", {self});
  EXPECT_EQ(Call("ds_exists", {self, 2}).real(), 1);
  EXPECT_EQ(Call("ds_list_size", {self}).real(), 0);
  Call("ds_list_add", {self, self});
  Call("ds_list_mark_as_list", {self, 0});
  // Here the list is meant to go, and its own mark must not lead to a second destruction.
  Call("ds_list_destroy", {self});
  EXPECT_EQ(Call("ds_exists", {self, 2}).real(), 0);

  // A list and a map that name each other.
  double l = Call("ds_list_create").real();
  double m = Call("ds_map_create").real();
  Call("ds_list_add", {l, m});
  Call("ds_list_mark_as_map", {l, 0});
  Call("ds_map_add_list", {m, "back", l});
  // Destroying the map reaches the list through "back", and the list's mark leads to the map
  // again. The walk has to end there with both gone.
  Call("ds_map_destroy", {m});
  EXPECT_EQ(Call("ds_exists", {l, 2}).real(), 0);
  EXPECT_EQ(Call("ds_exists", {m, 1}).real(), 0);
}

TEST_F(DsBuiltins, DeepNestingIsDestroyedWithoutRecursion) {
  constexpr int kDepth = 100000;  // far deeper than a recursive walk survives
  // Built directly in the tables: a chain of lists, each marking the next.
  double first = Call("ds_list_create").real();
  // The loop needs the object itself, since it appends to the newest list directly without going
  // through a built-in.
  CDS_List* previous = Ds_ListTable.Get(static_cast<int64_t>(first));
  for (int i = 1; i < kDepth; ++i) {
    auto* next = new CDS_List();
    // Add returns the new list's id. Stored as a real with its kind changed to a list mark, it has
    // the form an element gets from ds_list_mark_as_list.
    ScriptValue mark = ScriptValue_Real(Ds_ListTable.Add(next));
    mark.kind = VALUE_MARK_DS_LIST;
    previous->Add(&mark);
    previous = next;
  }
  Call("ds_list_destroy", {first});
  // The ids run from 0 to 99999, so the last one being gone shows that the walk reached the end of
  // the chain. Slot 0 is free as well, and the next create takes it.
  EXPECT_EQ(Call("ds_exists", {kDepth - 1, 2}).real(), 0);
  EXPECT_EQ(Call("ds_list_create").real(), 0);
}

}  // namespace
