// Gamepads: four pads of 16 buttons and 4 axes over the platform's game controllers, polled once
// a step by the input update; the built-ins read what the last poll stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGamepad {
 public:
  CGamepad(int32_t buttonCount, int32_t axisCount);

  void Clear();
  void SetConnected(bool connected);  // a change either way starts every value from 0
  bool Connected() const { return connected_; }
  void SetDescription(const char* text);
  const std::string& Description() const { return description_; }
  int32_t ButtonCount() const { return int32_t(current_.size()); }
  int32_t AxisCount() const { return int32_t(axes_.size()); }

  bool ButtonDown(int32_t index) const;
  bool ButtonPressed(int32_t index) const;
  bool ButtonReleased(int32_t index) const;
  float ButtonValue(int32_t index) const;
  float AxisValue(int32_t index) const;
  // The side of an axis read as a button (index with bit 0x1000; 0x2000 the negative side).
  float AxisAsButton(int32_t index, const std::vector<float>& values) const;
  // The previous values take the current ones, which take the new.
  void Update(const float* buttons, const float* axes);
  void SetVibration(float left, float right);

  float threshold = 0.5f;
  float deadZone = 0.0f;
  float vibrationLeft = 0.0f, vibrationRight = 0.0f;

 private:
  bool connected_ = false;
  std::vector<float> previous_, current_, axes_, previousAxes_;
  std::string description_;
};

// Raw button index of a button argument (constants 32769.. map to their pad button).
int32_t Gamepad_MapButton(int32_t value);
// Raw axis index of an axis argument (bit 0x8000: negated).
int32_t Gamepad_MapAxis(int32_t value);

// Registers the built-ins, starts the controller back end and makes the four pads.
void InitGamepadFunctions();
// One poll (each step, not during playback). Nothing happens unless polling is allowed.
void Gamepad_Update();
void Gamepad_SetPollingAllowed(bool allowed);  // bit 2 of the game data's feature word
void Gamepad_Quit();
CGamepad* Gamepad_Get(int32_t device);  // null outside the table
