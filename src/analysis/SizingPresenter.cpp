#include "analysis/SizingPresenter.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "analysis/AnalysisText.h"

namespace {

constexpr int kFixedColumns = 6;

QString TargetValueText(TSizingMeasure m, double value) { return MeasureValueText(value, IsShareTarget(m)); }

// As the entries of the form's target list.
QString TargetName(TSizingMeasure m) {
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
  if (IsShareTarget(m)) return {};
  return m == TSizingMeasure::LqP95 ? QStringLiteral(" veicoli") : QStringLiteral(" min");
}

QString YesNo(bool yes) { return yes ? QStringLiteral("sì") : QStringLiteral("no"); }

}  // namespace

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
      return row.Growing ? QStringLiteral("nessuno stato stazionario") : TargetValueText(measure, row.Target.Theory);
    case 4:
      // Only an exact theory decides a sizing.
      return std::isnan(row.Target.Theory) || row.Target.Kind != TTheoryKind::Exact ? QStringLiteral("–")
                                                                                    : YesNo(row.MeetsTheory);
    case 5:
      return YesNo(row.MeetsSimulation);
    default: {
      const int m = column - kFixedColumns;
      const double mean = row.Measures[static_cast<std::size_t>(m)].Estimate.Mean;
      if (std::isnan(mean)) return QStringLiteral("–");
      return DecimalsText(mean, IsStationShare(m) ? 4 : 3);
    }
  }
}

QString SizingIntroText() {
  return QStringLiteral(
      "Il numero di serventi del modello non conta: si provano 1, 2, 3… serventi "
      "finché l'obiettivo è rispettato, con confidenza 95 %.");
}

QString SizingRunningText() { return QStringLiteral("Dimensionamento in corso…"); }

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
  if (r.Cancelled) text = QStringLiteral("Dimensionamento annullato: ciò che si è trovato finora. ");
  if (r.ServersSimulation) {
    const std::int32_t c = *r.ServersSimulation;
    text += QStringLiteral("Servono ") + CountText(c) +
            (c == 1 ? QStringLiteral(" servente") : QStringLiteral(" serventi")) + QStringLiteral(" perché sia ") +
            target + QStringLiteral(".");
    for (const TSizingRow& row : r.Rows) {
      if (row.Servers != c) continue;
      const TStationEstimate& e = row.Target.Estimate;
      if (!std::isnan(e.HalfWidth)) {
        text += QStringLiteral(" Con ") + CountText(c) + QStringLiteral(" la simulazione dà ") + name +
                QStringLiteral(" = ") + TargetValueText(t.Measure, e.Mean) + QStringLiteral(" ± ") +
                TargetValueText(t.Measure, e.HalfWidth) + unit +
                QStringLiteral(": anche l'estremo superiore dell'intervallo al 95 % sta entro il limite.");
      } else {
        text += QStringLiteral(
            " Con una sola replica non c'è intervallo: la risposta si basa sulla sola media ed è "
            "poco sicura.");
      }
    }
    if (c > 1) {
      text += QStringLiteral(" Con ") + CountText(c - 1) + QStringLiteral(" l'obiettivo non è rispettato.");
    }
  } else if (!r.Cancelled) {
    text += QStringLiteral("Nessun numero di serventi fino a ") + CountText(settings.MaxServers) +
            QStringLiteral(" rispetta ") + target +
            QStringLiteral(" nella simulazione (con l'estremo superiore dell'intervallo al 95 %).");
  }
  if (r.ServersTheory) {
    text += QStringLiteral(" La teoria esatta dice ") + CountText(*r.ServersTheory) + QStringLiteral(".");
    if (r.ServersSimulation && *r.ServersSimulation != *r.ServersTheory) {
      text += QStringLiteral(
          " La differenza viene dall'incertezza della simulazione o da un margine stretto: più "
          "repliche o più veicoli per replica la riducono; per costruire, vale la teoria.");
    } else if (r.ServersSimulation) {
      text += QStringLiteral(" Teoria e simulazione concordano: la risposta è sicura.");
    }
  } else {
    text += QStringLiteral(
        " Per questo modello la teoria non dà una risposta esatta: vale la simulazione, sicura "
        "quanto il suo intervallo (confidenza 95 %).");
  }
  return text.trimmed();
}
