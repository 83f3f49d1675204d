// The runner's built-in functions and variables that the game's code reaches, by name. Each
// name has a cell whose id the game-data loader binds once, after every chunk is read; handlers
// then call and read through the bound ids and never look a name up again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/game_data.h"

namespace game {

// The built-ins called through the table, in table order.
#define GAME_BUILTIN_FUNCTIONS(X)                                                                  \
  X(buffer_seek) X(buffer_write) X(network_send_packet) X(buffer_tell) X(ds_map_find_value)       \
  X(buffer_read) X(instance_find) X(event_user) X(room_goto) X(ds_list_add) X(ds_map_add)         \
  X(ds_map_size) X(ds_map_delete) X(ds_list_find_index) X(ds_list_delete) X(ds_list_find_value)   \
  X(part_particles_create) X(audio_play_sound) X(buffer_create) X(ds_map_create)                  \
  X(ds_list_create) X(network_create_server) X(show_message) X(network_create_socket)             \
  X(network_connect) X(ds_map_destroy) X(ds_list_destroy) X(buffer_delete)                        \
  X(network_send_broadcast) X(ds_list_size) X(floor) X(draw_text) X(draw_line) X(network_destroy) \
  X(get_string) X(show_message_async) X(ds_list_clear) X(draw_rectangle) X(string)                \
  X(get_string_async) X(sprite_get_number) X(position_meeting) X(instance_position)               \
  X(instance_place) X(collision_rectangle) X(surface_exists) X(surface_create)                    \
  X(surface_set_target) X(draw_clear_alpha) X(surface_reset_target) X(random_set_seed)            \
  X(ds_list_shuffle) X(ds_list_empty) X(sprite_get_width) X(sprite_get_height) X(draw_sprite)     \
  X(draw_surface) X(place_meeting) X(draw_set_blend_mode_ext) X(draw_surface_ext)                 \
  X(part_system_create) X(part_system_automatic_draw) X(part_type_create) X(part_type_shape)      \
  X(part_type_size) X(part_type_scale) X(part_type_color2) X(part_type_alpha3) X(part_type_speed) \
  X(part_type_gravity) X(part_type_direction) X(part_type_blend) X(part_type_life)                \
  X(part_type_destroy) X(part_system_destroy) X(part_system_position) X(part_system_drawit)       \
  X(audio_stop_music) X(audio_play_music) X(randomize)

// The runner's built-in variables the game reads and writes.
#define GAME_BUILTIN_VARIABLES(X)                                                                  \
  X(async_load) X(sprite_index) X(x) X(y) X(image_xscale) X(image_yscale) X(image_blend)          \
  X(image_speed) X(image_index) X(image_number) X(image_alpha) X(sprite_width) X(sprite_height)   \
  X(mask_index) X(room_speed) X(alarm) X(id) X(mouse_x) X(mouse_y) X(view_xview) X(view_yview)    \
  X(view_wview) X(view_hview) X(view_wport) X(view_hport) X(view_object)

// Built-in function ids by name: Call(fn::floor, ...) goes through kFunctionCells[fn::floor].
namespace fn {
enum Function : int32_t {
#define GAME_ENUM_ENTRY(name) name,
  GAME_BUILTIN_FUNCTIONS(GAME_ENUM_ENTRY)
#undef GAME_ENUM_ENTRY
  Count
};
}  // namespace fn

// Built-in variables by name: Get(self, var::x), Set(self, var::alarm, 0, 30).
namespace var {
enum Variable : int32_t {
#define GAME_ENUM_ENTRY(name) name,
  GAME_BUILTIN_VARIABLES(GAME_ENUM_ENTRY)
#undef GAME_ENUM_ENTRY
  Count
};
}  // namespace var

constexpr int32_t kFunctionNameCount = 80;
constexpr int32_t kVariableNameCount = 99;  // the built-in variables, then every slot's name
static_assert(fn::Count == kFunctionNameCount);

// The two tables the loader binds (null-terminated lists of cells, table order).
CompiledNameCell* const* FunctionNameTable();
CompiledNameCell* const* VariableNameTable();

// The bound id of a name (-1 before binding, or for a function the runner lacks).
int32_t FunctionId(fn::Function f);
int32_t VariableId(var::Variable v);

// Function names the runner did not bind, in table order.
std::vector<std::string> UnboundFunctionNames();

}  // namespace game
