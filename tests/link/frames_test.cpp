// The protocol's frames and the receive buffer, without a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crc16.h"
#include "link/block_assembler.h"
#include "link/download.h"
#include "link/download_format.h"
#include "link/printer_simulator.h"
#include "link/serial_port.h"

namespace {

TEST(RequestFrame, TheThreeSelectionsGiveTheirParametersAndLengths) {
  struct Case {
    std::string parameters;
    std::string expected;
    uint16_t n;
  };
  const Case cases[] = {
      {tv::RequestParametersAll(), "F", 5},
      {tv::RequestParametersByDate(1, 1, 2003, 31, 12, 2003), "D010103311203", 17},
      {tv::RequestParametersByCoo(100, 200, 1), "C000100000200001", 20},
      // Years are taken modulo 100 as given; the series keeps three digits.
      {tv::RequestParametersByDate(9, 7, 1999, 1, 2, 2100), "D090799010200", 17},
      {tv::RequestParametersByCoo(0, 999999, 255), "C000000999999255", 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.parameters, c.expected);
    const std::vector<uint8_t> frame = tv::BuildRequestFrame('a', c.parameters);
    ASSERT_EQ(frame.size(), 3u + c.n) << c.expected;
    EXPECT_EQ(frame[0], 0x02);
    EXPECT_EQ(frame[1] | (frame[2] << 8), c.n);
    EXPECT_EQ(frame[3], 0x1C);
    EXPECT_EQ(frame[4], 'a');
    uint16_t sum = 0;
    for (size_t i = 3; i < frame.size() - 2; ++i) sum = static_cast<uint16_t>(sum + frame[i]);
    EXPECT_EQ(frame[frame.size() - 2] | (frame[frame.size() - 1] << 8), sum);

    tv::RequestFrame parsed;
    size_t used = 0;
    ASSERT_EQ(tv::ScanRequestFrame(frame.data(), frame.size(), &parsed, &used), tv::FrameScan::kComplete);
    EXPECT_EQ(used, frame.size());
    EXPECT_EQ(parsed.parameters, c.expected);
  }
}

TEST(RequestFrame, CooMustFitSixDigits) {
  EXPECT_TRUE(tv::CooFitsRequest(0));
  EXPECT_TRUE(tv::CooFitsRequest(999999));
  EXPECT_FALSE(tv::CooFitsRequest(-1));
  EXPECT_FALSE(tv::CooFitsRequest(1000000));
}

TEST(AckFrame, CarriesSequenceCodeAndCrc) {
  const std::vector<uint8_t> ack = tv::BuildAckFrame(8, tv::kAck);
  ASSERT_EQ(ack.size(), 5u);
  EXPECT_EQ(ack[0], 0x02);
  EXPECT_EQ(ack[1], 8);
  EXPECT_EQ(ack[2], 0x06);
  EXPECT_EQ(ack[3] | (ack[4] << 8), tv::Crc16(ack.data(), 3));
  auto parsed = tv::ParseAckFrame(ack.data());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->sequence, 8);
  std::vector<uint8_t> bad = ack;
  bad[1] = 9;
  EXPECT_FALSE(tv::ParseAckFrame(bad.data()));
}

// The receive buffer: a block is complete at its first length + 6 bytes, whatever follows.
TEST(BlockAssembler, CompletesAtLengthPlusSixAndRejectsLongLengthsAtOnce) {
  auto frameOf = [](size_t length) {
    std::vector<uint8_t> data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7);
    return tv::BuildBlockFrame(3, data.data(), data.size());
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    tv::BlockState state;
  };
  std::vector<uint8_t> withNoise = frameOf(10);
  withNoise.insert(withNoise.end(), {0x55, 0x66, 0x77});
  std::vector<uint8_t> shortByOne = frameOf(4096);
  shortByOne.pop_back();
  const Case cases[] = {
      {"exact", frameOf(10), tv::BlockState::kComplete},
      {"noise after the block", withNoise, tv::BlockState::kComplete},
      {"empty block", frameOf(0), tv::BlockState::kComplete},
      {"largest block", frameOf(4096), tv::BlockState::kComplete},
      {"largest block less one byte", shortByOne, tv::BlockState::kNone},
      {"length above 4096", {0x02, 0x00, 0x01, 0x10}, tv::BlockState::kRejected},
      {"length 65535", {0x02, 0x00, 0xFF, 0xFF}, tv::BlockState::kRejected},
      {"not beginning with STX", {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, tv::BlockState::kNone},
      {"header cut", {0x02, 0x00, 0x01}, tv::BlockState::kNone},
  };
  for (const Case& c : cases) {
    tv::BlockAssembler a;
    a.Append(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(a.State(), c.state) << c.name;
    if (c.state == tv::BlockState::kComplete) {
      const tv::Block b = a.Take();
      EXPECT_TRUE(b.CrcMatches()) << c.name;
      EXPECT_EQ(b.sequence, 3) << c.name;
      EXPECT_EQ(a.size(), 0u) << c.name;
    }
  }
  // The buffer holds 4,102 bytes and no more.
  tv::BlockAssembler a;
  std::vector<uint8_t> lots(5000, 0x02);
  EXPECT_EQ(a.Append(lots.data(), lots.size()), 4102u);
  EXPECT_EQ(a.Room(), 0u);
}

TEST(Progress, TextIsSafeForAnySizeAndTotal) {
  EXPECT_EQ(tv::FormatProgressText(0, 0), "0 bytes (0%)");
  EXPECT_EQ(tv::FormatProgressText(100, 0), "100 bytes (0%)");  // no total, no division
  EXPECT_EQ(tv::FormatProgressText(512, 1024), "512 bytes (50%)");
  // 30 million × 100 overflows 32 bits.
  EXPECT_EQ(tv::FormatProgressText(30000000, 40000000), "30000000 bytes (75%)");
  EXPECT_EQ(tv::FormatProgressText(4000000000u, 4000000000u), "4000000000 bytes (100%)");
}

TEST(PortName, ComNamesMapToSerialDevicesAndOthersArePaths) {
  EXPECT_EQ(tv::DevicePathForPort("COM1"), "/dev/ttyS0");
  EXPECT_EQ(tv::DevicePathForPort("com12"), "/dev/ttyS11");
  EXPECT_EQ(tv::DevicePathForPort("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(tv::DevicePathForPort("COM0"), "COM0");
  EXPECT_EQ(tv::DevicePathForPort("COM"), "COM");
  EXPECT_EQ(tv::DevicePathForPort("COMX"), "COMX");
}

TEST(FaultText, ParsesKindBlockTimesAndValue) {
  auto f = tv::ParseFault("bad-crc@3x2");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, tv::FaultKind::kBadCrc);
  EXPECT_EQ(f->block, 3);
  EXPECT_EQ(f->times, 2);
  EXPECT_EQ(f->letter, 'a');
  f = tv::ParseFault("b:wrong-size=0");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->letter, 'b');
  EXPECT_EQ(f->value, 0u);
  f = tv::ParseFault("not-executed");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, tv::FaultKind::kNotExecuted);
  f = tv::ParseFault("noise@-1=20");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->block, -1);
  EXPECT_EQ(f->value, 20u);
  EXPECT_FALSE(tv::ParseFault("thunder"));
  EXPECT_FALSE(tv::ParseFault("bad-crc@x"));
}

}  // namespace
