#include "core/Run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include <string>
#include <vector>

#include "core/NumberText.h"
#include "core/Random.h"

namespace {

const TFormatSettings kComma{U','};

std::vector<TVehicleRow> Vehicles(TRun run, std::uint64_t seed, std::int32_t n) {
  TRandom random(seed);
  run.Start(random);
  std::vector<TVehicleRow> out;
  run.Vehicles(n, [&](const TVehicleRow& v, std::int64_t i) {
    EXPECT_EQ(v.Number, i);
    out.push_back(v);
  });
  return out;
}

bool SameBits(const TVehicleRow& a, const TVehicleRow& b) {
  const auto bits = [](const TVehicleRow& v) {
    return std::vector<std::uint64_t>{
        std::bit_cast<std::uint64_t>(v.X),           std::bit_cast<std::uint64_t>(v.InterArrival),
        std::bit_cast<std::uint64_t>(v.Arrival),     std::bit_cast<std::uint64_t>(v.Y),
        std::bit_cast<std::uint64_t>(v.Service),     std::bit_cast<std::uint64_t>(v.Departure),
        std::bit_cast<std::uint64_t>(v.TimeInSystem)};
  };
  return a.Number == b.Number && bits(a) == bits(b);
}

}  // namespace

TEST(Run, GivesTheEnginesVehiclesForTheSameSeed) {
  TRandom random(7);
  TQueueSimulator engine;
  engine.Start(15.0, 60.0 / 2.0);
  const std::vector<TVehicleRow> vehicles = Vehicles(TRun(15.0, 2.0), 7, 500);
  ASSERT_EQ(vehicles.size(), 500U);
  for (const TVehicleRow& v : vehicles) EXPECT_TRUE(SameBits(v, engine.NextVehicle(TThousandthDraw{random})));

  TRun run(15.0, 2.0);
  EXPECT_EQ(run.Mu(), 30.0);
  TRandom again(7);
  run.Start(again);
  double total = 0.0;
  run.Vehicles(500, [&](const TVehicleRow& v, std::int64_t) { total = total + v.TimeInSystem; });
  EXPECT_EQ(run.MeanTimeInSystem(500), total / 500.0);
  EXPECT_EQ(run.SteadyStateFigures().T, TQueueSimulator::SteadyStateFigures(15.0, 30.0).T);
}

TEST(Run, NoVehicleBelowOne) {
  for (const std::int32_t n : {0, -1, -2147483647 - 1}) EXPECT_TRUE(Vehicles(TRun(15.0, 2.0), 1, n).empty());
}

TEST(RunColumns, HeadingRowHeadersAndWidths) {
  const std::vector<std::string> headings = {"Veicolo",   "Casuale X",    "T (lambda) [min]",   "Tempo Arrivo [min]",
                                             "Casuale Y", "T (mu) [min]", "Tempo Uscita [min]", "Tempo Servizio [min]"};
  const std::vector<std::string> headers = {"Veicolo",   "Casuale X", "T (lambda)",   "Tempo Arrivi",
                                            "Casuale Y", "T (mu)",    "Tempo Uscite", "Tempo Servizio [min]"};
  std::string joined;
  int width = 0;
  for (int c = 0; c < kRunColumnCount; ++c) {
    const TRunColumn& column = RunColumns[static_cast<std::size_t>(c)];
    EXPECT_EQ(column.Heading, headings[static_cast<std::size_t>(c)]);
    EXPECT_EQ(column.Header, headers[static_cast<std::size_t>(c)]);
    joined += std::string(column.Heading) + (c + 1 < kRunColumnCount ? "\t" : "\r\n");
    width += column.Width;
  }
  EXPECT_EQ(joined.size(), 118U);
  EXPECT_EQ(width, 650);
}

// Every cell is the number writer's text of its value: the draws' shortcut
// and the general writer agree.
TEST(RowTexts, EachCellIsTheValueWithThreeDecimals) {
  for (const TVehicleRow& v : Vehicles(TRun(15.0, 2.0), 99, 2000)) {
    TRowTexts texts;
    texts.Format(v, kComma);
    EXPECT_EQ(texts[0], IntToStr(v.Number));
    const double values[] = {v.X, v.InterArrival, v.Arrival, v.Y, v.Service, v.Departure, v.TimeInSystem};
    for (int c = 1; c < kRunColumnCount; ++c)
      EXPECT_EQ(texts[c], FormatFloat("#.##0", values[c - 1], kComma)) << "column " << c << " of " << v.Number;
  }
  TRowTexts first;
  first.Format(Vehicles(TRun(15.0, 2.0), 3, 1).front(), kComma);
  EXPECT_EQ(first[1], ",000");
  EXPECT_EQ(first[2], ",000");
  EXPECT_EQ(first[3], ",000");
}

TEST(RandomSource, RecordsTheSeedGivenOrChosen) {
  TRandom random;
  random.Seed(123);
  EXPECT_EQ(random.LastSeed(), 123U);
  const std::uint64_t chosen = random.Randomize();
  EXPECT_EQ(random.LastSeed(), chosen);
  TRandom replay(chosen);
  TRandom again;
  again.Seed(chosen);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(replay.Next(1000), again.Next(1000));

  random.SetNextRandomizeSeedForTesting(42);
  EXPECT_EQ(random.Randomize(), 42U);
  EXPECT_NE(random.Randomize(), 42U);  // the hook serves one run only
}

TEST(RandomSource, ReplicationStreams) {
  EXPECT_EQ(TRandom::ReplicationSeed(5, 1), 5U);
  std::vector<std::uint64_t> seeds;
  for (std::int64_t r = 1; r <= 1000; ++r) seeds.push_back(TRandom::ReplicationSeed(5, r));
  std::sort(seeds.begin(), seeds.end());
  EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());
  EXPECT_NE(TRandom::ReplicationSeed(5, 2), TRandom::ReplicationSeed(6, 2));
}
