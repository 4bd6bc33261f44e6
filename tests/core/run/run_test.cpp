/*
 * Checks a run against independent sources of the same numbers: an engine fed from an equally
 * seeded generator, a mean summed by hand, and the general number writer for the text of each
 * cell. The helpers start a run on a seeded TRandom and then collect its vehicles, an order the
 * tests keep as well, since the draws come from that generator. Fixed seeds make the vehicles
 * repeatable, so results can be compared exactly, without tolerances. The last tests cover the
 * generator itself: recorded seeds, replay and the seeds of replications.
 */
#include "core/run/Run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "core/random/Random.h"
#include "core/text/NumberText.h"

namespace {

const TFormatSettings kComma{U','};

// Takes the run by value, so the caller's own run is neither started nor advanced. The callback
// also checks that the index passed along equals the vehicle's number.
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

// Compares bit patterns because == on doubles would accept 0.0 for -0.0 and would refuse a NaN
// equal to itself.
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
  // The engine takes two hourly rates while TRun takes a mean service time in minutes: 2 minutes
  // give 60 / 2 = 30 per hour.
  engine.Start(15.0, 60.0 / 2.0);
  const std::vector<TVehicleRow> vehicles = Vehicles(TRun(15.0, 2.0), 7, 500);
  ASSERT_EQ(vehicles.size(), 500U);
  // One generator feeds the engine through the whole loop, so a single draw too many or out of
  // order would shift every vehicle after it.
  for (const TVehicleRow& v : vehicles) EXPECT_TRUE(SameBits(v, engine.NextVehicle(TThousandthDraw{random})));

  TRun run(15.0, 2.0);
  EXPECT_EQ(run.Mu(), 30.0);
  TRandom again(7);
  run.Start(again);
  // Adds the times in vehicle order. Floating-point sums depend on that order, and the mean is
  // compared exactly below.
  double total = 0.0;
  run.Vehicles(500, [&](const TVehicleRow& v, std::int64_t) { total = total + v.TimeInSystem; });
  EXPECT_EQ(run.MeanTimeInSystem(500), total / 500.0);
  EXPECT_EQ(run.SteadyStateFigures().T, TQueueSimulator::SteadyStateFigures(15.0, 30.0).T);
}

TEST(Run, NoVehicleBelowOne) {
  // The last value is the lowest 32-bit integer, written as a subtraction because 2147483648 does
  // not fit in an int.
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
    // Builds the heading row with tabs between columns and a line end after the last: 109
    // characters of headings, 7 tabs and 2 for the line end make the 118 expected below.
    joined += std::string(column.Heading) + (c + 1 < kRunColumnCount ? "\t" : "\r\n");
    width += column.Width;
  }
  EXPECT_EQ(joined.size(), 118U);
  EXPECT_EQ(width, 650);
}

// The reference text for a cell. The returned string copies the characters out of the local
// buffer.
std::string GeneralText(double x, const TFormatSettings& fs) {
  char buffer[kMaxNumberText];
  return {buffer, FormatDecimalsByDigitString(buffer, x, 3, fs)};
}

// Every cell, as text and as a cell spelled, is the general number writer's
// text of its value, whichever shortcut made it: vehicles of runs, every
// draw, and values that only the general writer can handle (next to a
// half, INF, NAN, tiny, huge, negative).
TEST(RowTexts, EachCellIsTheValueWithThreeDecimals) {
  std::vector<TVehicleRow> rows = Vehicles(TRun(15.0, 2.0), 99, 2000);
  // A tiny arrival rate and a huge service time give times far larger than those of an ordinary
  // run.
  for (const TVehicleRow& v : Vehicles(TRun(1e-7, 1e9), 5, 50)) rows.push_back(v);
  const double odd[] = {2.675, 1.0005, -1.0005, -0.0, 0.0004, 5e-324, 1e300, -1e13, INFINITY, -INFINITY, NAN};
  for (int k = 0; k <= 999; ++k) {
    TVehicleRow v{};
    // Runs from -500 to 499, so negative numbers and zero are written too.
    v.Number = k - 500;
    v.X = k / 1000.0;
    v.Y = (999 - k) / 1000.0;
    // This index steps through the 11 odd values on each row and the one for TimeInSystem on every
    // eleventh, so the first 121 rows already hold every pairing of the two.
    v.InterArrival = odd[static_cast<std::size_t>(k) % std::size(odd)];
    // For k = 0 this is -0.0, and otherwise a negative thousandth.
    v.Arrival = -v.X;
    // Doubles near 1e12 lie about 0.0001 apart, so the thousandths still show in the text.
    v.Service = 1e12 + k / 1000.0;
    // Aims at the midpoint between two thousandths, where the nearest double may fall on either
    // side and a careless rounding shortcut would show.
    v.Departure = k + 0.0005;
    v.TimeInSystem = odd[static_cast<std::size_t>(k / 11) % std::size(odd)];
    rows.push_back(v);
  }
  // The last separator lies outside ASCII and takes more than one byte in UTF-8, unlike the comma
  // and the point.
  for (const TFormatSettings fs : {kComma, TFormatSettings{U'.'}, TFormatSettings{U'\u066B'}}) {
    for (const TVehicleRow& v : rows) {
      TRowTexts texts;
      texts.Format(v, fs);
      TRowCells cells;
      cells.Take(v, fs);
      const double values[] = {v.X, v.InterArrival, v.Arrival, v.Y, v.Service, v.Departure, v.TimeInSystem};
      for (int c = 0; c < kRunColumnCount; ++c) {
        // Column 0 is the whole vehicle number; the others are shifted by one, so column 1 is
        // values[0], the draw X.
        const std::string expected = c == 0 ? IntToStr(v.Number) : GeneralText(values[c - 1], fs);
        char spelled[kMaxNumberText];
        ASSERT_EQ(texts[c], expected) << "column " << c << " of " << v.Number;
        ASSERT_EQ(std::string_view(spelled, cells[c].Spell(spelled)), expected) << "column " << c << " of " << v.Number;
      }
    }
  }
  TRowTexts first;
  first.Format(Vehicles(TRun(15.0, 2.0), 3, 1).front(), kComma);
  // The first vehicle has zero in these three columns, and a value below one is written without a
  // leading zero.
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
  // Seeding in the constructor and through Seed() must give the same stream, or a recorded seed
  // could not repeat its run.
  TRandom replay(chosen);
  TRandom again;
  again.Seed(chosen);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(replay.Next(1000), again.Next(1000));

  random.SetNextRandomizeSeedForTesting(42);
  EXPECT_EQ(random.Randomize(), 42U);
  EXPECT_NE(random.Randomize(), 42U);  // the hook serves one run only
}

TEST(RandomSource, ReplicationStreams) {
  // The first replication keeps the base seed unchanged.
  EXPECT_EQ(TRandom::ReplicationSeed(5, 1), 5U);
  std::vector<std::uint64_t> seeds;
  for (std::int64_t r = 1; r <= 1000; ++r) seeds.push_back(TRandom::ReplicationSeed(5, r));
  // Sorting puts equal seeds side by side, so finding no equal neighbours proves that all 1000
  // differ.
  std::sort(seeds.begin(), seeds.end());
  EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());
  EXPECT_NE(TRandom::ReplicationSeed(5, 2), TRandom::ReplicationSeed(6, 2));
}
