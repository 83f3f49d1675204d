#include "core/constants.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/core_state.h"
#include "core/memory_manager.h"
#include "core/name_pool.h"
#include "core/registration_table.h"

namespace {

ConstantTable& Table() { return Core_State().constants; }

struct BuiltInConstant {
  const char* name;
  double value;
};

// Registration order matters only for look-ups of repeated names (the newest wins).
QV_REGISTRATION_TABLE const BuiltInConstant kBuiltIns[] = {
    // special targets, truth values and pi (the single-precision pi, widened)
    {"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5}, {"local", -7},
    {"true", 1}, {"false", 0}, {"pi", 3.1415927410125732},
    // primitive kinds
    {"pr_pointlist", 1}, {"pr_linelist", 2}, {"pr_linestrip", 3}, {"pr_trianglelist", 4},
    {"pr_trianglestrip", 5}, {"pr_trianglefan", 6},
    // colours (0xBBGGRR)
    {"c_aqua", 16776960}, {"c_black", 0}, {"c_blue", 16711680}, {"c_dkgray", 4210752},
    {"c_fuchsia", 16711935}, {"c_gray", 8421504}, {"c_green", 32768}, {"c_lime", 65280},
    {"c_ltgray", 12632256}, {"c_maroon", 128}, {"c_navy", 8388608}, {"c_olive", 32896},
    {"c_purple", 8388736}, {"c_red", 255}, {"c_silver", 12632256}, {"c_teal", 8421376},
    {"c_white", 16777215}, {"c_yellow", 65535}, {"c_orange", 4235519},
    // blend modes and factors
    {"bm_normal", 0}, {"bm_add", 1}, {"bm_max", 2}, {"bm_subtract", 3}, {"bm_zero", 1},
    {"bm_one", 2}, {"bm_src_color", 3}, {"bm_src_colour", 3}, {"bm_inv_src_color", 4},
    {"bm_inv_src_colour", 4}, {"bm_src_alpha", 5}, {"bm_inv_src_alpha", 6}, {"bm_dest_alpha", 7},
    {"bm_inv_dest_alpha", 8}, {"bm_dest_color", 9}, {"bm_dest_colour", 9},
    {"bm_inv_dest_colour", 10}, {"bm_src_alpha_sat", 11},
    // sound effects
    {"se_none", 0}, {"se_chorus", 1}, {"se_echo", 2}, {"se_flanger", 4}, {"se_gargle", 8},
    {"se_reverb", 16}, {"se_compressor", 32}, {"se_equalizer", 64},
    // text alignment and file attributes
    {"fa_left", 0}, {"fa_center", 1}, {"fa_right", 2}, {"fa_top", 0}, {"fa_middle", 1},
    {"fa_bottom", 2}, {"fa_readonly", 1}, {"fa_hidden", 2}, {"fa_sysfile", 4},
    {"fa_volumeid", 8}, {"fa_directory", 16}, {"fa_archive", 32},
    // mouse buttons
    {"mb_any", -1}, {"mb_none", 0}, {"mb_left", 1}, {"mb_right", 2}, {"mb_middle", 3},
    // virtual keys
    {"vk_nokey", 0}, {"vk_anykey", 1}, {"vk_enter", 13}, {"vk_return", 13}, {"vk_shift", 16},
    {"vk_control", 17}, {"vk_alt", 18}, {"vk_escape", 27}, {"vk_space", 32},
    {"vk_backspace", 8}, {"vk_tab", 9}, {"vk_pause", 19}, {"vk_printscreen", 44},
    {"vk_left", 37}, {"vk_right", 39}, {"vk_up", 38}, {"vk_down", 40}, {"vk_home", 36},
    {"vk_end", 35}, {"vk_delete", 46}, {"vk_insert", 45}, {"vk_pageup", 33},
    {"vk_pagedown", 34}, {"vk_f1", 112}, {"vk_f2", 113}, {"vk_f3", 114}, {"vk_f4", 115},
    {"vk_f5", 116}, {"vk_f6", 117}, {"vk_f7", 118}, {"vk_f8", 119}, {"vk_f9", 120},
    {"vk_f10", 121}, {"vk_f11", 122}, {"vk_f12", 123}, {"vk_numpad0", 96}, {"vk_numpad1", 97},
    {"vk_numpad2", 98}, {"vk_numpad3", 99}, {"vk_numpad4", 100}, {"vk_numpad5", 101},
    {"vk_numpad6", 102}, {"vk_numpad7", 103}, {"vk_numpad8", 104}, {"vk_numpad9", 105},
    {"vk_divide", 111}, {"vk_multiply", 106}, {"vk_subtract", 109}, {"vk_add", 107},
    {"vk_decimal", 110}, {"vk_lshift", 160}, {"vk_lcontrol", 162}, {"vk_lalt", 164},
    {"vk_rshift", 161}, {"vk_rcontrol", 163}, {"vk_ralt", 165},
    // gamepad buttons and axes
    {"gp_face1", 32769}, {"gp_face2", 32770}, {"gp_face3", 32771}, {"gp_face4", 32772},
    {"gp_shoulderl", 32773}, {"gp_shoulderr", 32774}, {"gp_shoulderlb", 32775},
    {"gp_shoulderrb", 32776}, {"gp_select", 32777}, {"gp_start", 32778}, {"gp_stickl", 32779},
    {"gp_stickr", 32780}, {"gp_padu", 32781}, {"gp_padd", 32782}, {"gp_padl", 32783},
    {"gp_padr", 32784}, {"gp_axislh", 32785}, {"gp_axislv", 32786}, {"gp_axisrh", 32787},
    {"gp_axisrv", 32788},
    // event types and subtypes
    {"ev_create", 0}, {"ev_destroy", 1}, {"ev_step", 3}, {"ev_alarm", 2}, {"ev_keyboard", 5},
    {"ev_mouse", 6}, {"ev_collision", 4}, {"ev_other", 7}, {"ev_draw", 8}, {"ev_keypress", 9},
    {"ev_keyrelease", 10}, {"ev_left_button", 0}, {"ev_right_button", 1},
    {"ev_middle_button", 2}, {"ev_no_button", 3}, {"ev_left_press", 4}, {"ev_right_press", 5},
    {"ev_middle_press", 6}, {"ev_left_release", 7}, {"ev_right_release", 8},
    {"ev_middle_release", 9}, {"ev_mouse_enter", 10}, {"ev_mouse_leave", 11},
    {"ev_global_press", 12}, {"ev_global_release", 13}, {"ev_joystick1_left", 16},
    {"ev_joystick1_right", 17}, {"ev_joystick1_up", 18}, {"ev_joystick1_down", 19},
    {"ev_joystick1_button1", 21}, {"ev_joystick1_button2", 22}, {"ev_joystick1_button3", 23},
    {"ev_joystick1_button4", 24}, {"ev_joystick1_button5", 25}, {"ev_joystick1_button6", 26},
    {"ev_joystick1_button7", 27}, {"ev_joystick1_button8", 28}, {"ev_joystick2_left", 31},
    {"ev_joystick2_right", 32}, {"ev_joystick2_up", 33}, {"ev_joystick2_down", 34},
    {"ev_joystick2_button1", 36}, {"ev_joystick2_button2", 37}, {"ev_joystick2_button3", 38},
    {"ev_joystick2_button4", 39}, {"ev_joystick2_button5", 40}, {"ev_joystick2_button6", 41},
    {"ev_joystick2_button7", 42}, {"ev_joystick2_button8", 43},
    {"ev_global_left_button", 50}, {"ev_global_right_button", 51},
    {"ev_global_middle_button", 52}, {"ev_global_left_press", 53},
    {"ev_global_right_press", 54}, {"ev_global_middle_press", 55},
    {"ev_global_left_release", 56}, {"ev_global_right_release", 57},
    {"ev_global_middle_release", 58}, {"ev_mouse_wheel_up", 60}, {"ev_mouse_wheel_down", 61},
    {"ev_outside", 0}, {"ev_boundary", 1}, {"ev_game_start", 2}, {"ev_game_end", 3},
    {"ev_room_start", 4}, {"ev_room_end", 5}, {"ev_no_more_lives", 6},
    {"ev_animation_end", 7}, {"ev_end_of_path", 8}, {"ev_no_more_health", 9}, {"ev_user0", 10},
    {"ev_user1", 11}, {"ev_user2", 12}, {"ev_user3", 13}, {"ev_user4", 14}, {"ev_user5", 15},
    {"ev_user6", 16}, {"ev_user7", 17}, {"ev_user8", 18}, {"ev_user9", 19}, {"ev_user10", 20},
    {"ev_user11", 21}, {"ev_user12", 22}, {"ev_user13", 23}, {"ev_user14", 24},
    {"ev_user15", 25}, {"ev_close_button", 30}, {"ev_step_normal", 0}, {"ev_step_begin", 1},
    {"ev_step_end", 2}, {"ev_gui", 64},
    // external function argument types and calling conventions
    {"ty_real", 0}, {"ty_string", 1}, {"dll_cdecl", 0}, {"dll_stdcall", 1},
    // cursors
    {"cr_default", 0}, {"cr_none", -1}, {"cr_arrow", -2}, {"cr_cross", -3}, {"cr_beam", -4},
    {"cr_size_nesw", -6}, {"cr_size_ns", -7}, {"cr_size_nwse", -8}, {"cr_size_we", -9},
    {"cr_uparrow", -10}, {"cr_hourglass", -11}, {"cr_drag", -12}, {"cr_nodrop", -13},
    {"cr_hsplit", -14}, {"cr_vsplit", -15}, {"cr_multidrag", -16}, {"cr_sqlwait", -17},
    {"cr_no", -18}, {"cr_appstart", -19}, {"cr_help", -20}, {"cr_handpoint", -21},
    {"cr_size_all", -22},
    // particle shapes
    {"pt_shape_pixel", 0}, {"pt_shape_disk", 1}, {"pt_shape_square", 2}, {"pt_shape_line", 3},
    {"pt_shape_star", 4}, {"pt_shape_circle", 5}, {"pt_shape_ring", 6},
    {"pt_shape_sphere", 7}, {"pt_shape_flare", 8}, {"pt_shape_spark", 9},
    {"pt_shape_explosion", 10}, {"pt_shape_cloud", 11}, {"pt_shape_smoke", 12},
    {"pt_shape_snow", 13},
    // particle distributions, emitter shapes, forces, deflection and change kinds
    {"ps_distr_linear", 0}, {"ps_distr_gaussian", 1}, {"ps_distr_invgaussian", 2},
    {"ps_shape_rectangle", 0}, {"ps_shape_ellipse", 1}, {"ps_shape_diamond", 2},
    {"ps_shape_line", 3}, {"ps_force_constant", 0}, {"ps_force_linear", 1},
    {"ps_force_quadratic", 2}, {"ps_deflect_vertical", 0}, {"ps_deflect_horizontal", 1},
    {"ps_change_all", 0}, {"ps_change_shape", 1}, {"ps_change_motion", 2},
    // effect kinds
    {"ef_explosion", 0}, {"ef_ring", 1}, {"ef_ellipse", 2}, {"ef_firework", 3},
    {"ef_smoke", 4}, {"ef_smokeup", 5}, {"ef_star", 6}, {"ef_spark", 7}, {"ef_flare", 8},
    {"ef_cloud", 9}, {"ef_rain", 10}, {"ef_snow", 11},
    // display orientations
    {"display_landscape", 0}, {"display_portrait", 1}, {"display_landscape_flipped", 2},
    {"display_portrait_flipped", 3},
    // physics joint properties and debug-render flags
    {"phy_joint_anchor_1_x", 0}, {"phy_joint_anchor_1_y", 1}, {"phy_joint_anchor_2_x", 2},
    {"phy_joint_anchor_2_y", 3}, {"phy_joint_reaction_force_x", 4},
    {"phy_joint_reaction_force_y", 5}, {"phy_joint_reaction_torque", 6},
    {"phy_joint_angle", 8}, {"phy_joint_motor_speed", 7}, {"phy_joint_motor_torque", 9},
    {"phy_joint_max_motor_torque", 10}, {"phy_joint_translation", 11},
    {"phy_joint_speed", 12}, {"phy_joint_motor_force", 13},
    {"phy_joint_max_motor_force", 14}, {"phy_joint_length_1", 15},
    {"phy_joint_length_2", 16}, {"phy_joint_damping_ratio", 17},
    {"phy_joint_frequency", 18}, {"phy_debug_render_shapes", 1},
    {"phy_debug_render_joints", 2}, {"phy_debug_render_coms", 4},
    {"phy_debug_render_aabb", 8}, {"phy_debug_render_obb", 16},
    {"phy_debug_render_core_shapes", 32}, {"phy_debug_render_collision_pairs", 64},
    // audio falloff models and audio systems
    {"audio_falloff_none", 0}, {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2}, {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4}, {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6}, {"audio_old_system", 0},
    {"audio_new_system", 1},
    // overlay pages
    {"ov_friends", 0}, {"ov_community", 1}, {"ov_players", 2}, {"ov_settings", 3},
    {"ov_gamegroup", 4}, {"ov_achievements", 5},
    // leaderboard sort and display kinds
    {"lb_sort_none", 0}, {"lb_sort_ascending", 1}, {"lb_sort_descending", 2},
    {"lb_disp_none", 0}, {"lb_disp_numeric", 1}, {"lb_disp_time_sec", 2},
    {"lb_disp_time_ms", 3},
};
static_assert(sizeof(kBuiltIns) / sizeof(kBuiltIns[0]) == 363);

bool EqualIgnoreCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

}  // namespace

void Code_Constant_Define(const char* name, const ScriptValue& value) {
  // Both arrays double when full: grown one entry at a time, the built-ins alone would copy
  // them hundreds of times at start-up.
  if (Table().count == Table().capacity) {
    Table().capacity = Table().capacity ? 2 * Table().capacity : 512;
    Table().names =
        static_cast<const char**>(QV_REALLOC(Table().names, sizeof(char*) * static_cast<size_t>(Table().capacity)));
    Table().values = static_cast<ScriptValue*>(
        QV_REALLOC(Table().values, sizeof(ScriptValue) * static_cast<size_t>(Table().capacity)));
  }
  Table().names[Table().count] = Table().nameText.Add(name ? name : "");
  Table().values[Table().count] = ScriptValue{};
  ScriptValue_Copy(&Table().values[Table().count], &value);
  ++Table().count;
}

void Code_Constant_DefineReal(const char* name, double value) {
  Code_Constant_Define(name, ScriptValue_Real(value));
}

bool Code_Constant_IsValidName(const char* name) {
  if (!name || !*name) return false;
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!isAlpha(name[0])) return false;
  for (const char* p = name + 1; *p; ++p)
    if (!isAlpha(*p) && !(*p >= '0' && *p <= '9')) return false;
  return true;
}

bool Code_Constant_ResolveName(const char* name, ScriptValue* out) {
  ScriptValue_Free(out);
  *out = ScriptValue_Real(0);
  if (!name) return false;
  if (Core_Hooks().findResource) {
    int32_t index = Core_Hooks().findResource(name);
    if (index >= 0) {
      out->real = index;
      return true;
    }
  }
  for (int32_t i = Table().count - 1; i >= 0; --i) {
    if (std::strcmp(Table().names[i], name) == 0) {
      ScriptValue_Copy(out, &Table().values[i]);
      return true;
    }
  }
  return false;
}

const ScriptValue* Code_Constant_LookupIgnoreCase(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = Table().count - 1; i >= 0; --i)
    if (EqualIgnoreCase(Table().names[i], name)) return &Table().values[i];
  return nullptr;
}

bool Code_Constant_DefineUser(const char* name, const char* valueText) {
  std::string trimmed = Trimmed(name);
  if (!Code_Constant_IsValidName(trimmed.c_str())) {
    std::string message = "Constant name " + trimmed + "  is not valid.";
    ShowMessageBox(message.c_str());
    return false;
  }
  std::string text = Trimmed(valueText);
  char* end = nullptr;
  double number = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  if (!text.empty() && end && *end == '\0' && std::isfinite(number)) {
    Code_Constant_DefineReal(trimmed.c_str(), number);
  } else {
    ScriptValue s = ScriptValue_String(valueText ? valueText : "");
    Code_Constant_Define(trimmed.c_str(), s);
    ScriptValue_Free(&s);
  }
  return true;
}

bool Code_Constant_Prepare(const char* const* names, const char* const* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!Code_Constant_DefineUser(names[i], values ? values[i] : nullptr)) return false;
  return true;
}

void Code_Constant_RegisterBuiltIns() {
  for (const BuiltInConstant& c : kBuiltIns) Code_Constant_DefineReal(c.name, c.value);
}

void Code_Constant_ReleaseAll() {
  for (int32_t i = 0; i < Table().count; ++i) ScriptValue_Free(&Table().values[i]);
  Table().nameText.Release();
  QV_FREE(Table().names);
  QV_FREE(Table().values);
  Table().names = nullptr;
  Table().values = nullptr;
  Table().count = Table().capacity = 0;
}

int32_t Code_Constant_Count() { return Table().count; }

const char* Code_Constant_Name(int32_t index) {
  return index >= 0 && index < Table().count ? Table().names[index] : nullptr;
}

int32_t ShowMessageBox(const char* text) {
  if (Core_Hooks().showMessage) return Core_Hooks().showMessage(text ? text : "");
  Core_GeneralLog()->Output("%s\n", text ? text : "");
  return 1;
}
