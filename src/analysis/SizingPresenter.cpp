/*
 * Turns a sizing's settings and result into the Italian texts of the panel: table headings, table
 * cells and the answer in sentences. The functions keep no state and depend on their arguments
 * alone, apart from the number formatting they call. Headings and cells share one column
 * numbering, fixed columns first and station measures after. The answer is assembled from two
 * independent verdicts, the simulation's and then the theory's, with small helpers wording the
 * harder cases.
 */
#include "analysis/SizingPresenter.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "analysis/AnalysisText.h"

namespace {

// Columns 0 to 5 have their own cases; from 6 on, the column less 6 is the measure's index, so
// column 8 shows measure 2. It must match the 6 written in kSizingColumns.
constexpr int kFixedColumns = 6;

// One place decides between share and plain number, so a limit, a mean and a half-width of the
// same target are written alike.
QString TargetValueText(TSizingMeasure m, double value) { return MeasureValueText(value, IsShareTarget(m)); }

// As the entries of the form's target list.
QString TargetName(TSizingMeasure m) {
  // There is no default, so a compiler that checks switches can point out a measure added later.
  // Rho leaves the switch for the return below, which gives the function a value on every path.
  switch (m) {
    case TSizingMeasure::Wq:
      return QStringLiteral("Wq");
    case TSizingMeasure::W:
      return QStringLiteral("W");
    case TSizingMeasure::PWaitOver:
      return QStringLiteral("P(attesa > t)");
    case TSizingMeasure::PBlock:
      return QStringLiteral("P_block");
    case TSizingMeasure::PAbandon:
      return QStringLiteral("P_abandon");
    case TSizingMeasure::LqP95:
      return QStringLiteral("Lq_p95");
    case TSizingMeasure::Rho:
      break;
  }
  return QStringLiteral("rho");
}

// What follows a value of the target's measure.
QString TargetUnit(TSizingMeasure m) {
  // The unit brings its own leading space, so callers append it directly; a share gets an empty
  // string and no stray space.
  if (IsShareTarget(m)) return {};
  return m == TSizingMeasure::LqP95 ? QStringLiteral(" veicoli") : QStringLiteral(" min");
}

QString YesNo(bool yes) { return yes ? QStringLiteral("sì") : QStringLiteral("no"); }

}  // namespace

// Columns 1 and up to 5 describe the target, and of these only column 1 names it. The default case
// expects a column below kSizingColumns, as headerData ensures.
QString SizingHeading(TSizingMeasure measure, int column) {
  switch (column) {
    case 0:
      return QStringLiteral("Serventi");
    case 1:
      return TargetName(measure) + QStringLiteral(" simulato");
    case 2:
      return QStringLiteral("Estremo superiore (95 %)");
    case 3:
      return QStringLiteral("Teoria");
    case 4:
      return QStringLiteral("Basta (teoria)");
    case 5:
      return QStringLiteral("Basta (simulazione)");
    default:
      return StationMeasureText(column - kFixedColumns);
  }
}

// The row must hold its measures in the order of the headings, because the default case indexes
// them by column. NaN marks a missing value: no half-width means no interval, no theory means a
// dash.
QString SizingCell(const TSizingRow& row, TSizingMeasure measure, int column) {
  const TStationEstimate& e = row.Target.Estimate;
  switch (column) {
    case 0:
      return CountText(row.Servers);
    case 1:
      return EstimateText(e, IsShareTarget(measure));
    case 2:
      // With one replication the simulation meets the target by its mean.
      return TargetValueText(measure, std::isnan(e.HalfWidth) ? e.Mean : e.Upper);
    case 3:
      // Growing is tested before the value, so a queue without a steady state is named as such and
      // no theoretical number is shown for it.
      return row.Growing ? QStringLiteral("nessuno stato stazionario") : TargetValueText(measure, row.Target.Theory);
    case 4:
      // Only an exact theory decides a sizing.
      return std::isnan(row.Target.Theory) || row.Target.Kind != TTheoryKind::Exact ? QStringLiteral("–")
                                                                                    : YesNo(row.MeetsTheory);
    case 5:
      // A run too short to judge is neither yes nor no, so this test comes before MeetsSimulation.
      return row.Unverifiable ? QStringLiteral("non verificabile") : YesNo(row.MeetsSimulation);
    default: {
      // The last column is kSizingColumns - 1, which gives index kMeasureCount - 2: the final
      // measure is never reached, and that is the one left out of the table.
      const int m = column - kFixedColumns;
      return MeasureValueText(row.Measures[static_cast<std::size_t>(m)].Estimate.Mean, IsStationShare(m));
    }
  }
}

QString SizingIntroText() {
  return QStringLiteral(
      "Il numero di serventi del modello non conta: si provano 1, 2, 3… serventi "
      "finché l'obiettivo è rispettato, con confidenza 95 %.");
}

QString SizingRunningText() { return QStringLiteral("Dimensionamento in corso…"); }

namespace {

// Singular for exactly 1: "1 servente", but "0 serventi" and "2 serventi".
QString ServersText(std::int32_t c) {
  return CountText(c) + (c == 1 ? QStringLiteral(" servente") : QStringLiteral(" serventi"));
}

// Why no number of servers is enough, e.g. "W non scende sotto il tempo di
// servizio (1,000 min)".
QString NeverText(const TSizingSettings& settings, TSizingNever never, const QString& name) {
  // The reason is tested before the measure. The service time is the floor of W, so this sentence
  // names W itself and formats the model's mean service time as a W value.
  if (never == TSizingNever::BelowService) {
    return QStringLiteral("W non scende sotto il tempo di servizio (") +
           TargetValueText(TSizingMeasure::W, settings.Study.Model.MeanServiceMinutes) + QStringLiteral(" min)");
  }
  if (settings.Target.Measure == TSizingMeasure::Rho)
    return QStringLiteral("rho resta sopra 0 finché arrivano veicoli");
  return name + QStringLiteral(" resta sopra 0 con arrivi casuali (di Poisson), con qualunque numero di serventi");
}

// The interval at c that lies within the limit, or the mean alone.
QString SimulatedText(const TSizingSettings& settings, const TSizingResult& r, std::int32_t c, const QString& name) {
  // Takes the row with c servers and writes mean, half-width if there is one, and unit, as in "Wq
  // = ,570 ± ,020 min". If no row has c servers, the bare name is returned and the sentence around
  // it still reads.
  const TSizingMeasure m = settings.Target.Measure;
  for (const TSizingRow& row : r.Rows) {
    if (row.Servers != c) continue;
    const TStationEstimate& e = row.Target.Estimate;
    QString text = name + QStringLiteral(" = ") + TargetValueText(m, e.Mean);
    if (!std::isnan(e.HalfWidth)) text += QStringLiteral(" ± ") + TargetValueText(m, e.HalfWidth);
    return text + TargetUnit(m);
  }
  return name;
}

// Too few events expected at the limit for the run to tell: the rule of
// three asks for 3 / P arrivals observed.
QString UnverifiableText(const TSizingSettings& settings, const TSizingResult& r, const QString& name) {
  const TStationStudySettings& study = settings.Study;
  const TSizingTarget& t = settings.Target;
  std::int32_t c = 0;
  // Keeps the first row marked unverifiable; 0 means none found yet.
  for (const TSizingRow& row : r.Rows) {
    if (row.Unverifiable && c == 0) c = row.Servers;
  }
  // Arrivals observed are those after the warm-up, over all replications: 10 replications of 10000
  // vehicles with 500 left out give 10 × 9500 = 95000. At a limit of 0,00002 that means 1,9
  // expected cases, fewer than 3.
  QString text = QStringLiteral("Non verificabile con questa durata: con ") + ServersText(c) +
                 QStringLiteral(" la simulazione dà ") + SimulatedText(settings, r, c, name) +
                 QStringLiteral(", entro il limite, ma su ") +
                 CountText(study.Replications * (study.Vehicles - study.Warmup)) +
                 QStringLiteral(" arrivi osservati a un limite di ") + TargetValueText(t.Measure, t.Limit) +
                 QStringLiteral(" ci si aspettano meno di 3 casi: troppo pochi per dirlo.");
  // Three endings: a known number of vehicles is stated; without one, a positive limit can still
  // be helped by more replications; a limit of 0 cannot, since 3 / P has no finite value there.
  if (r.VehiclesNeeded) {
    text += QStringLiteral(" Servono almeno ") + CountText(*r.VehiclesNeeded) +
            QStringLiteral(
                " veicoli per replica (con 0 casi su n arrivi l'estremo superiore al 95 % è circa 3/n, quindi "
                "n deve essere almeno 3 diviso il limite).");
  } else if (t.Limit > 0.0) {
    text += QStringLiteral(" Servono più veicoli di quanti ne tenga una replica: più repliche aiutano.");
  } else {
    text += QStringLiteral(" Un limite di 0 non si verifica con nessuna durata.");
  }
  return text;
}

}  // namespace

// Writes the simulation's verdict first and the theory's after it, since the theory's sentences
// refer back to the first part. Most pieces begin with a space, so they can be joined in any
// combination.
QString SizingAnswer(const TSizingSettings& settings, const TSizingResult& r) {
  const TSizingTarget& t = settings.Target;
  // The target as the user set it, with its wait and its unit.
  const QString name = t.Measure == TSizingMeasure::PWaitOver
                           ? QStringLiteral("P(attesa > ") + ShortText(t.WaitMinutes) + QStringLiteral(" min)")
                           : TargetName(t.Measure);
  const QString unit = TargetUnit(t.Measure);
  const QString limit = TargetValueText(t.Measure, t.Limit) + unit;
  const QString target = name + QStringLiteral(" ≤ ") + limit;
  QString text;
  // Cancelled is a flag apart from the verdict: the notice goes in front, and whatever verdict was
  // reached still follows it.
  if (r.Cancelled) text = QStringLiteral("Dimensionamento annullato: ciò che si è trovato finora. ");
  switch (r.SimulationVerdict) {
    case TSizingVerdict::Met: {
      const std::int32_t c = r.ServersSimulation.value_or(0);
      text += (c == 1 ? QStringLiteral("Serve ") : QStringLiteral("Servono ")) + ServersText(c) +
              QStringLiteral(" perché sia ") + target + QStringLiteral(".");
      // Looks up the row of the answer to see whether it has an interval. With one, the upper
      // bound is quoted as the reason; without one, the text warns that the mean alone decided.
      for (const TSizingRow& row : r.Rows) {
        if (row.Servers != c) continue;
        if (!std::isnan(row.Target.Estimate.HalfWidth)) {
          text += QStringLiteral(" Con ") + CountText(c) + QStringLiteral(" la simulazione dà ") +
                  SimulatedText(settings, r, c, name) +
                  QStringLiteral(": anche l'estremo superiore dell'intervallo al 95 % sta entro il limite.");
        } else {
          text += QStringLiteral(
              " Con una sola replica non c'è intervallo: la risposta si basa sulla sola media ed è "
              "poco sicura.");
        }
      }
      // With 1 server there is no smaller number to speak of, so the sentence about c - 1 is left
      // out.
      if (c > 1) {
        text += QStringLiteral(" Con ") + CountText(c - 1) + QStringLiteral(" l'obiettivo non è rispettato.");
      }
      break;
    }
    case TSizingVerdict::Never:
      text += QStringLiteral("Nessun numero di serventi basta perché sia ") + target + QStringLiteral(": ") +
              NeverText(settings, r.Never, name) + QStringLiteral(".");
      break;
    case TSizingVerdict::Unverifiable:
      text += UnverifiableText(settings, r, name);
      break;
    // Both verdicts get the same sentence: up to MostServers, no number met the target in the
    // simulation.
    case TSizingVerdict::NotWithin:
    case TSizingVerdict::NoTheory:
      text += QStringLiteral("Nessun numero di serventi fino a ") + CountText(r.MostServers) +
              QStringLiteral(" rispetta ") + target +
              QStringLiteral(" nella simulazione (con l'estremo superiore dell'intervallo al 95 %).");
      break;
    case TSizingVerdict::Cancelled:
      break;
  }
  switch (r.TheoryVerdict) {
    case TSizingVerdict::Met: {
      const std::int32_t c = r.ServersTheory.value_or(0);
      text += QStringLiteral(" La teoria esatta dice ") + CountText(c) + QStringLiteral(".");
      // Compared only if the simulation also gave a number: 6 simulated against 5 in theory adds
      // the note on the difference, 6 against 6 the note on agreement. Without a simulated number,
      // the theory's figure stands alone.
      if (r.ServersSimulation && *r.ServersSimulation != c) {
        text += QStringLiteral(
            " La differenza viene dall'incertezza della simulazione o da un margine stretto: più "
            "repliche o più veicoli per replica la riducono; per costruire, vale la teoria.");
      } else if (r.ServersSimulation) {
        text += QStringLiteral(" Teoria e simulazione concordano: la risposta è sicura.");
      }
      break;
    }
    case TSizingVerdict::NotWithin:
      text += QStringLiteral(" Per la teoria esatta nessun numero di serventi fino a ") + CountText(r.MostServers) +
              QStringLiteral(" basta.");
      break;
    case TSizingVerdict::Never:
      // Said above: a fact of the model, not an estimate.
      break;
    // In all three cases theory gives no number to compare with, so the reader is referred to the
    // simulation and its interval.
    case TSizingVerdict::NoTheory:
    case TSizingVerdict::Unverifiable:
    case TSizingVerdict::Cancelled:
      text += QStringLiteral(
          " Per questo modello la teoria non dà una risposta esatta: vale la simulazione, sicura "
          "quanto il suo intervallo (confidenza 95 %).");
      break;
  }
  // Removes the space left at the end by the cancellation notice when nothing follows it, or at
  // the start when the first part is empty.
  return text.trimmed();
}
