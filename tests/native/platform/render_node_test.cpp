// Which /dev/dri entries count as a render node this user can draw through.
#include "platform/render_node.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "test_support.h"

namespace vimra::platform {
namespace {

using testing::TempDir;

void touch(const std::filesystem::path& p, mode_t mode) {
  std::ofstream(p) << "";
  ::chmod(p.c_str(), mode);
}

TEST(RenderNode, OnlyAnOpenableRenderEntryCounts) {
  TempDir dri;
  EXPECT_FALSE(has_render_node(dri / "missing"));
  EXPECT_FALSE(has_render_node(dri.path()));

  // A display card without render node: software drawing.
  touch(dri / "card0", 0666);
  EXPECT_FALSE(has_render_node(dri.path()));

  // A render node this user may not write counts as none (root may write any).
  touch(dri / "renderD128", 0444);
  if (::geteuid() != 0) EXPECT_FALSE(has_render_node(dri.path()));

  ::chmod((dri / "renderD128").c_str(), 0666);
  EXPECT_TRUE(has_render_node(dri.path()));
}

}  // namespace
}  // namespace vimra::platform
