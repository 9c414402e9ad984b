// Block marking: the anchor stays, the moving end is the bottom line of the page.
#include "viewer/block.h"

#include "viewer/navigation.h"
#include "viewer/renderer.h"

namespace lectern {

void ToggleBlock(Viewer& viewer) {
  ViewState& state = viewer.state;
  if (state.BlockShown) {
    // The range and the growing flag stay; hidden, the block is neither drawn,
    // offered nor updated.
    state.BlockShown = false;
  } else {
    state.BlockShown = true;
    state.BlockGrowing = true;
    state.BlockAnchor = BottomLine(viewer);
    state.BlockFirst = state.BlockAnchor;
    state.BlockLast = state.BlockAnchor;
  }
  DrawPage(viewer);
}

void UpdateBlock(Viewer& viewer) {
  ViewState& state = viewer.state;
  if (!state.BlockShown || !state.BlockGrowing) return;
  const std::uint16_t bottom = BottomLine(viewer);
  if (bottom >= state.BlockAnchor) {
    state.BlockFirst = state.BlockAnchor;
    state.BlockLast = bottom;
  } else {
    state.BlockFirst = bottom;
    state.BlockLast = state.BlockAnchor;
  }
}

}  // namespace lectern
