#include "link/block_packer.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "link/download_format.h"

namespace tv {
namespace {

constexpr uint8_t kEscape = 0xFE;
constexpr size_t kLongestRun = 65536;
// Room below which the packer stops taking the plain form and plans the rest of the block.
constexpr size_t kPlanRoom = 16;

struct Run {
  uint8_t byte;
  size_t count;
};

std::vector<Run> RunsOf(const uint8_t* data, size_t size) {
  std::vector<Run> runs;
  for (size_t i = 0; i < size;) {
    size_t n = 1;
    while (i + n < size && data[i + n] == data[i] && n < kLongestRun) ++n;
    runs.push_back({data[i], n});
    i += n;
  }
  return runs;
}

// The forms of k copies of one byte.
enum class Form { kPlain, kSingle, kShort, kLong };

size_t FormLength(Form form, uint8_t b, size_t k) {
  switch (form) {
    case Form::kPlain:  // what the printer's encoder writes for a whole run
      if (k == 1) return b == kEscape ? 2 : 1;
      if (k == 2) return b == kEscape ? 3 : 2;
      return k <= 254 ? 3 : 5;
    case Form::kSingle:
      return b == kEscape ? 2 : 1;
    case Form::kShort:
      return 3;
    case Form::kLong:
      return 5;
  }
  return 5;
}

void Emit(std::vector<uint8_t>& out, Form form, uint8_t b, size_t k) {
  if (form == Form::kPlain) {
    if (k == 1) form = Form::kSingle;
    else if (k == 2 && b != kEscape) {
      out.push_back(b);
      out.push_back(b);
      return;
    } else form = k <= 254 ? Form::kShort : Form::kLong;
  }
  switch (form) {
    case Form::kSingle:
      if (b == kEscape) out.push_back(kEscape);
      out.push_back(b);
      return;
    case Form::kShort:
      out.insert(out.end(), {kEscape, static_cast<uint8_t>(k - 1), b});
      return;
    default:
      out.insert(out.end(), {kEscape, 0, static_cast<uint8_t>((k - 1) & 0xFF),
                             static_cast<uint8_t>((k - 1) >> 8), b});
      return;
  }
}

class Packer {
 public:
  explicit Packer(std::vector<Run> runs) : runs_(std::move(runs)) {}

  std::vector<std::vector<uint8_t>> Pack() {
    std::vector<std::vector<uint8_t>> blocks;
    for (;;) {
      std::vector<uint8_t> block;
      const bool full = FillBlock(block);
      blocks.push_back(std::move(block));
      if (!full) break;
      if (AtEnd()) {  // the code ended on a block boundary: an empty block says so
        blocks.emplace_back();
        break;
      }
    }
    return blocks;
  }

 private:
  bool AtEnd() const { return run_ >= runs_.size(); }
  size_t Left() const { return runs_[run_].count - taken_; }
  void Take(size_t k) {
    taken_ += k;
    if (taken_ == runs_[run_].count) {
      ++run_;
      taken_ = 0;
    }
  }

  // Plain length of everything left, counted up to limit + 1.
  size_t PlainLengthLeft(size_t limit) const {
    size_t total = 0;
    for (size_t r = run_, t = taken_; r < runs_.size() && total <= limit; ++r, t = 0) {
      total += FormLength(Form::kPlain, runs_[r].byte, runs_[r].count - t);
    }
    return total;
  }

  // Fills one block; true when it holds exactly 4,096 bytes.
  bool FillBlock(std::vector<uint8_t>& block) {
    size_t room = kBlockMaxData;
    while (!AtEnd()) {
      const Run& r = runs_[run_];
      const size_t k = Left();
      const size_t e = FormLength(Form::kPlain, r.byte, k);
      if (e + kPlanRoom <= room) {
        Emit(block, Form::kPlain, r.byte, k);
        Take(k);
        room -= e;
        continue;
      }
      const size_t rest = PlainLengthLeft(room);
      if (rest <= room) {  // everything left fits: this is the last block, or it ends exactly
        while (!AtEnd()) {
          Emit(block, Form::kPlain, runs_[run_].byte, Left());
          Take(Left());
        }
        return rest == room;
      }
      failed_.clear();
      std::vector<Step> plan;
      if (!Plan(run_, taken_, room, plan)) {
        // Not reachable with real data (any room of a few bytes can be filled); end the transfer
        // with a short block rather than send a wrong one.
        return false;
      }
      for (const Step& s : plan) {
        Emit(block, s.form, runs_[run_].byte, s.count);
        Take(s.count);
      }
      return true;
    }
    return false;
  }

  struct Step {
    Form form;
    size_t count;
  };

  // Depth-first search for forms that fill room exactly from (run, taken).
  bool Plan(size_t run, size_t taken, size_t room, std::vector<Step>& plan) {
    if (room == 0) return true;
    if (run >= runs_.size()) return false;
    const auto key = std::make_tuple(run, taken, room);
    if (failed_.count(key) != 0) return false;
    const uint8_t b = runs_[run].byte;
    const size_t left = runs_[run].count - taken;
    const Step options[] = {
        {Form::kPlain, left},
        {Form::kSingle, 1},
        {Form::kShort, std::min<size_t>(left, 254)},
        {Form::kShort, 2},
        {Form::kLong, 1},
        {Form::kLong, left},
    };
    for (const Step& s : options) {
      if (s.count == 0 || s.count > left) continue;
      if (s.form == Form::kShort && s.count < 2) continue;
      const size_t length = FormLength(s.form, b, s.count);
      if (length > room) continue;
      const size_t nextTaken = taken + s.count;
      const bool runDone = nextTaken == runs_[run].count;
      plan.push_back(s);
      if (Plan(runDone ? run + 1 : run, runDone ? 0 : nextTaken, room - length, plan)) return true;
      plan.pop_back();
    }
    failed_.insert(key);
    return false;
  }

  std::vector<Run> runs_;
  size_t run_ = 0;
  size_t taken_ = 0;
  std::set<std::tuple<size_t, size_t, size_t>> failed_;
};

}  // namespace

std::vector<std::vector<uint8_t>> PackBlocks(const uint8_t* data, size_t size) {
  return Packer(RunsOf(data, size)).Pack();
}

}  // namespace tv
