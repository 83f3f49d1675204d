// Loads a qvpack model through both passes with the resource loaders registered; masks are
// written from rows of '#' (solid) and '.'.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/game_data.h"
#include "data/resource_loaders.h"
#include "qvpack/model.h"

class ResourceLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameData_Release();
    GameData_SetHooks(GameDataHooks());
    Resources_RegisterChunkLoaders();
  }
  void TearDown() override {
    Resources_ReleaseAll();
    GameData_Release();
  }

  // True when both passes succeed; the general log of the load is kept in log_.
  bool Load(std::vector<uint8_t> file) {
    file_ = std::move(file);
    testing::internal::CaptureStdout();
    bool ok = Code_Load(file_.data(), static_cast<uint32_t>(file_.size())) && LoadGameData();
    log_ = testing::internal::GetCapturedStdout();
    return ok;
  }
  bool Load(const qvpack::GameData& g) { return Load(qvpack::Write(g)); }

  static std::vector<uint8_t> PackMask(const std::vector<std::string>& rows) {
    std::vector<uint8_t> out;
    for (const std::string& row : rows) {
      std::vector<uint8_t> bytes((row.size() + 7) / 8, 0);
      for (size_t x = 0; x < row.size(); ++x)
        if (row[x] == '#') bytes[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
  }

  // A sprite of the rows' size with that one mask and frameCount frames on entry 0.
  static qvpack::Sprite MaskedSprite(const std::string& name, const std::vector<std::string>& rows,
                                     int frameCount = 1) {
    qvpack::Sprite s;
    s.name = name;
    s.width = static_cast<int32_t>(rows[0].size());
    s.height = static_cast<int32_t>(rows.size());
    s.bboxRight = s.width - 1;
    s.bboxBottom = s.height - 1;
    s.frames.assign(static_cast<size_t>(frameCount), -1);  // no image: frames without entries
    s.masks.push_back(PackMask(rows));
    return s;
  }

  std::vector<uint8_t> file_;
  std::string log_;
};
