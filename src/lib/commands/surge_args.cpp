#include "lib/commands/surge_args.h"

namespace ferrant::lib {

engine::SurgeOptions read_surge_args(const ArgReader& args) {
  engine::SurgeOptions s;
  s.preset = args.text("preset");
  s.score_threshold = args.number("scoreThreshold");
  s.major_spike_ratio = args.number("majorSpikeRatio");
  s.confirm_window = args.unsigned_int("confirmWindow");
  s.level_l1 = args.number("levelL1");
  s.level_l2 = args.number("levelL2");
  s.level_l3 = args.number("levelL3");
  return s;
}

}  // namespace ferrant::lib
