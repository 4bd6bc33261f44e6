/*
 * Puts the numbers of a study into the Italian sentences, table rows and plot values that the
 * panel shows; it touches no widget. PresentStudy and PresentStationStudy each start from an empty
 * view, have the estimate and verdict written for their engine, then fill the means plot and the
 * rows from a StudyReport. WindowEstimate and StationEstimate work through the same cases in the
 * same order: nothing completed, a single replication, no steady state, and last the comparison
 * with the theory. Each case returns as soon as its texts are set, so the later ones can count on
 * an interval and a theory.
 */
#include "analysis/ReplicationsPresenter.h"

#include <QLatin1Char>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <utility>

#include "analysis/AnalysisText.h"
#include "core/statistics/OutputAnalysis.h"
#include "core/theory/QueueTheory.h"

namespace {

// Takes a share and not a percentage: 0.95 gives "95 %". It also serves for precisions.
QString PercentText(double confidence) { return ShortText(confidence * 100.0) + QStringLiteral(" %"); }

// What a cancel left, before the estimate made from it: "Studio annullato
// dopo 18 repliche di 20: la stima viene da queste." `asked` 0: as many as
// a precision would have asked for, not known.
QString CancelledText(std::int64_t completed, std::int64_t asked) {
  // With no replication this sentence stands alone. The other endings close with a blank, because
  // the estimate follows on the same line.
  if (completed == 0) return QStringLiteral("Studio annullato prima che una replica finisse: nessuna stima.");
  QString text = QStringLiteral("Studio annullato dopo ") +
                 (completed == 1 ? QStringLiteral("1 replica") : CountText(completed) + QStringLiteral(" repliche"));
  if (asked > 0) text += QStringLiteral(" di ") + CountText(asked);
  return text + (completed == 1 ? QStringLiteral(": la stima viene da questa. ")
                                : QStringLiteral(": la stima viene da queste. "));
}
const QString kOneReplication = QStringLiteral(" min (una sola replica: nessun intervallo).");
const QString kOneReplicationVerdict = QStringLiteral(
    "Con una sola replica non si misura quanto la media cambia da una corsa "
    "all'altra: servono almeno 2 repliche.");

// How often a measure misses its interval by chance, e.g. "5" at 95 %.
QString ChanceText(double confidence) { return ShortText(std::round((1.0 - confidence) * 1000.0) / 10.0); }

// Compares the interval with T, the theory's mean time in system. Whatever the cancel text is, it
// goes in front of the estimate, so a study cut short still gets its interval from the
// replications it completed.
void WindowEstimate(TReplicationsView& view, const TStudySettings& s, const TStudyResult& r) {
  const TStudyEstimate& e = r.Estimate;
  const QString cancelled =
      r.Cancelled ? CancelledText(static_cast<std::int64_t>(r.Replications.size()), s.Replications) : QString();
  // No replication, no mean: the verdict and the comparison are left empty, and the panel hides
  // the empty label.
  if (r.Cancelled && r.Replications.empty()) {
    view.Estimate = cancelled.trimmed();
    return;
  }
  const QString mean =
      cancelled + QStringLiteral("Tempo medio nel sistema dopo il riscaldamento: ") + DecimalsText(e.Mean, 3);
  // A NaN half-width marks a single replication, which gives a mean but no spread. Testing it
  // first keeps NaN out of the texts and comparisons below.
  if (std::isnan(e.HalfWidth)) {
    view.Estimate = mean + kOneReplication;
    view.Verdict = kOneReplicationVerdict;
    return;
  }
  QString estimate = mean + QStringLiteral(" ± ") + DecimalsText(e.HalfWidth, 3) +
                     QStringLiteral(" min (intervallo al ") + PercentText(s.Confidence) + QStringLiteral(": da ") +
                     DecimalsText(e.Lower, 3) + QStringLiteral(" a ") + DecimalsText(e.Upper, 3) + QStringLiteral(").");
  const QString rho = DecimalsText(e.Theory.Rho, 3);
  // With ρ at 1 or more the queue keeps growing, so T has no value to compare with; the interval
  // is still shown.
  if (!e.SteadyState) {
    view.Estimate = estimate;
    view.Verdict = QStringLiteral("ρ = ") + rho +
                   QStringLiteral(
                       " ≥ 1: la coda non ha uno stato stazionario. Le medie crescono con la "
                       "durata della corsa, quindi non si confrontano con T.");
    return;
  }
  const QString t = DecimalsText(e.Theory.T, 3);
  estimate +=
      QStringLiteral(" T teorico = ") + t +
      (e.Covers ? QStringLiteral(" min: dentro l'intervallo.") : QStringLiteral(" min: fuori dall'intervallo."));
  view.Estimate = estimate;
  // Used in both cases where T lies outside. At a confidence of 0.995 the chance is 0.005 × 1000,
  // rounded to 5, then divided by 10: "0.5 times in 100". The rounding removes the noise that 1 -
  // confidence leaves in the last digits.
  const QString chance = QStringLiteral("Può anche capitare per caso: con confidenza ") + PercentText(s.Confidence) +
                         QStringLiteral(" succede circa ") + ChanceText(s.Confidence) +
                         QStringLiteral(" volte su 100.");
  // Three cases: T inside the interval, the interval wholly below T, and what remains, the
  // interval above. The advice differs because a start with an empty queue pulls the mean down,
  // not up.
  if (e.Covers) {
    view.Verdict = QStringLiteral("L'intervallo contiene T: la simulazione concorda con la teoria.");
  } else if (e.Upper < e.Theory.T) {
    QString below = QStringLiteral(
        "L'intervallo sta sotto T. Ogni replica parte con la coda vuota, e le prime attese sono più brevi di "
        "quelle a regime: un riscaldamento K più lungo o più veicoli per replica avvicinano la stima a T. ");
    // Draws in thousandths shorten every time a little: long runs settle
    // 1-2 % below T, which a narrow interval shows.
    if (e.Mean > 0.95 * e.Theory.T) {
      // Added only when the mean is within 5 % of T. With T = 6 the limit is 5.7: a mean of 5.88
      // gets this sentence, while one of 5.5 is too far off for the small shift of the draws to
      // explain it.
      below += QStringLiteral(
          "Resta però uno scarto piccolo che non si toglie: le estrazioni casuali in millesimi (da 0,000 a "
          "0,999) accorciano un po' i tempi, e anche con corse lunghissime la media sta circa l'1-2 % sotto T. ");
    }
    view.Verdict = below + chance;
  } else {
    view.Verdict = QStringLiteral(
                       "L'intervallo sta sopra T. Più repliche o più veicoli per replica lo "
                       "stringono. ") +
                   chance;
  }
}

// The same path for the station model, where the theory can be exact, approximate or absent for
// each measure. The estimate speaks of W alone; the verdict counts over all the measures.
void StationEstimate(TReplicationsView& view, const TStationStudySettings& s, const TStationOutputSettings& output,
                     const TStationStudyResult& r) {
  const TTheory theory = StationTheory(s.Model);
  // With a precision the final number of replications is not known beforehand, so 0 is passed and
  // the text leaves out "di ...".
  const QString cancelled = r.Cancelled ? CancelledText(static_cast<std::int64_t>(r.Replications.size()),
                                                        output.Precision > 0.0 ? 0 : s.Replications)
                                        : QString();
  if (r.Cancelled && r.Replications.empty()) {
    view.Estimate = cancelled.trimmed();
    return;
  }
  // Set before the single-replication case returns, so the table of measures is filled even when
  // there is no interval. Only a study cancelled with nothing completed leaves it unset.
  view.Measures = MeasureReports(&r, theory);
  const auto& reports = *view.Measures;
  const TMeasureReport& w = reports[TMeasure::W];
  QString estimate = cancelled + QStringLiteral("Tempo medio nel sistema W dopo il riscaldamento: ") +
                     DecimalsText(w.Estimate.Mean, 3);
  if (std::isnan(w.Estimate.HalfWidth)) {
    view.Estimate = estimate + kOneReplication;
    view.Verdict = kOneReplicationVerdict;
    return;
  }
  estimate += QStringLiteral(" ± ") + DecimalsText(w.Estimate.HalfWidth, 3) + QStringLiteral(" min (intervallo al ") +
              PercentText(s.Confidence) + QStringLiteral(").");
  if (!theory.SteadyState) {
    view.Estimate = estimate;
    // λ is per hour and the service time in minutes, hence the 60: 50 vehicles an hour, 3 minutes
    // and 2 servers give 50 × 3 / 60 / 2 = 1.25.
    view.Verdict = QStringLiteral("ρ = ") +
                   DecimalsText(s.Model.Lambda * s.Model.MeanServiceMinutes / 60.0 / s.Model.Servers, 3) +
                   QStringLiteral(
                       " ≥ 1 con capacità illimitata e senza pazienza: la coda non ha uno stato "
                       "stazionario. Le medie crescono con la durata della corsa, quindi non si "
                       "confrontano con la teoria.");
    return;
  }
  // A steady state does not promise a formula for W, so a missing value is said in words instead
  // of being printed as a number.
  if (std::isnan(w.Theory)) {
    view.Estimate = estimate + QStringLiteral(" Per W la teoria non dà un valore.");
  } else {
    const QString kind = w.Kind == TTheoryKind::Exact ? QStringLiteral("esatto") : QStringLiteral("approssimato");
    view.Estimate = estimate + QStringLiteral(" W teorico (") + kind + QStringLiteral(") = ") +
                    DecimalsText(w.Theory, 3) +
                    (w.Inside.value_or(false) ? QStringLiteral(" min: dentro l'intervallo.")
                                              : QStringLiteral(" min: fuori dall'intervallo."));
  }
  int exactOutside = 0;
  int exactChecked = 0;
  for (const TMeasureReport& m : reports) {
    // Only exact values count for the verdict. An approximation can miss the interval through its
    // own error, which would say nothing about the simulation, and a measure without a yes or no
    // has nothing to count.
    if (m.Kind != TTheoryKind::Exact || !m.Inside.has_value()) continue;
    ++exactChecked;
    if (!*m.Inside) ++exactOutside;
  }
  QString verdict = QStringLiteral("Metodo: ") + TheoryMethodText(theory.Method) + QStringLiteral(". ");
  // Zero checked has to be told apart from zero outside, or a study with no exact value would be
  // reported as agreeing with the theory.
  if (exactChecked == 0) {
    verdict += QStringLiteral("Nessuna misura ha una teoria esatta con cui confrontarla.");
  } else if (exactOutside == 0) {
    verdict += QStringLiteral("Ogni valore esatto della teoria sta nel suo intervallo: la simulazione concorda.");
  } else {
    // Singular and plural change the noun and the verb: with 1 of 8 outside "1 valore esatto su 8
    // sta fuori", with 2 "2 valori esatti su 8 stanno fuori".
    const bool one = exactOutside == 1;
    verdict +=
        CountText(exactOutside) + (one ? QStringLiteral(" valore esatto su ") : QStringLiteral(" valori esatti su ")) +
        CountText(exactChecked) +
        (one ? QStringLiteral(" sta fuori dal suo intervallo") : QStringLiteral(" stanno fuori dal loro intervallo")) +
        QStringLiteral(
            ": un riscaldamento più lungo, più veicoli o più "
            "repliche aiutano; con confidenza ") +
        PercentText(s.Confidence) + QStringLiteral(" ogni misura resta fuori per caso circa ") +
        ChanceText(s.Confidence) + QStringLiteral(" volte su 100.");
  }
  view.Verdict = verdict;
}

// One point per replication, and the interval; a level that is NaN is not
// drawn.
TMeansPlot MeansPlot(const TStudyReport& report, double theory) {
  TMeansPlot plot;
  // The means after the warm-up are the ones the interval is made from, so the points and the band
  // belong together.
  for (const TReplicationLine& r : report.Replications) plot.Means.push_back(r.MeanAfterWarmup);
  plot.Lower = report.W.Lower;
  plot.Upper = report.W.Upper;
  plot.Theory = theory;
  return plot;
}

// What the data chose and what the method says of its interval, in words.
QString OutputText(const TStationOutputSettings& output, const TStationStudyResult& result,
                   const TStationOutputReport& r) {
  // Up to three sentences, on warm-up, batches and precision, each added only if it applies to the
  // study.
  QStringList parts;
  // Without a series there was nothing to choose K from, so nothing is said of the choice.
  if (r.AutoWarmup && !r.Series.Mean.empty()) {
    if (r.Warmup.Found()) {
      // The two wordings differ in the source of the series: the long run itself with batch means,
      // separate pilot replications otherwise.
      parts << (r.Batches.has_value()
                    ? QStringLiteral("Riscaldamento scelto dai dati (tre volte il punto di MSER-5 sul tempo nel "
                                     "sistema di ogni veicolo della corsa): K = ")
                    : QStringLiteral("Riscaldamento scelto dai dati (tre volte il punto di MSER-5 sulla media del "
                                     "tempo nel sistema di ogni veicolo in repliche pilota a parte): K = ")) +
                   CountText(r.WarmupUsed) +
                   QStringLiteral(" veicoli. Il grafico «Riscaldamento (Welch)» mostra la media mobile con K segnato.");
    } else {
      parts << QStringLiteral(
          "Riscaldamento automatico: la corsa è troppo breve per dire dove finisce il "
          "transitorio, e nessun veicolo è stato lasciato fuori. Più veicoli per replica "
          "aiutano.");
    }
  }
  if (r.Batches.has_value()) {
    const TBatchMeans& b = *r.Batches;
    QString text = QStringLiteral("Medie per lotti su una corsa lunga: ") +
                   CountText(static_cast<std::int64_t>(b.Means.size())) + QStringLiteral(" lotti da ") +
                   CountText(b.BatchSize) + QStringLiteral(" veicoli");
    if (b.Unused > 0)
      text += QStringLiteral(" (") + CountText(b.Unused) + QStringLiteral(" lasciati fuori all'inizio)");
    text += QStringLiteral("; autocorrelazione delle medie dei lotti a passo 1: ") + DecimalsText(b.Lag1, 3);
    // Correlated batches make the interval look narrower than it should, so the lag-1 figure is
    // followed by what it means for the reader. The limit is printed from the constant and follows
    // it if it changes.
    text += b.CorrelationTooHigh
                ? QStringLiteral(", sopra ") + ShortText(kBatchLag1Limit) +
                      QStringLiteral(
                          ": i lotti sono correlati e l'intervallo può essere troppo stretto; una corsa "
                          "più lunga dà lotti più lunghi.")
                : QStringLiteral(", non sopra ") + ShortText(kBatchLag1Limit) +
                      QStringLiteral(": i lotti si possono trattare come indipendenti.");
    parts << text;
  }
  // After a cancel the precision was neither reached nor missed at the limit, so neither sentence
  // would be true.
  if (r.Precision && !result.Cancelled) {
    const auto& w = result.Estimates[TMeasure::W];
    // The half-width as a percentage of the mean, to be read against the one asked for: 0.12 on a
    // mean of 6 is 2 %.
    const QString reached = DecimalsText(w.HalfWidth / w.Mean * 100.0, 2) + QStringLiteral(" %");
    parts << (r.PrecisionReached
                  ? QStringLiteral("Precisione chiesta su W: ±") + PercentText(output.Precision) +
                        QStringLiteral(" della media; raggiunta con ") + CountText(r.ReplicationsUsed) +
                        QStringLiteral(" repliche (semiampiezza ") + reached + QStringLiteral(" della media).")
                  : QStringLiteral("Precisione chiesta su W: ±") + PercentText(output.Precision) +
                        QStringLiteral(" della media; non raggiunta con ") + CountText(r.ReplicationsUsed) +
                        QStringLiteral(" repliche, il massimo dato (semiampiezza ") + reached +
                        QStringLiteral(" della media). Più repliche al più, o più veicoli per replica, "
                                       "aiutano."));
  }
  // With no sentence the result is an empty string, and the panel then hides its label.
  return parts.join(QLatin1Char(' '));
}

}  // namespace

// Describes the study as asked for, as the panel shows it while the run is starting. An automatic
// K is therefore named by its source and not by a number.
QString StudyInputsText(const TStudySettings& settings, const TStationOutputSettings& output) {
  const bool batches = output.Method == TStationMethod::BatchMeans;
  // Begins with the noun because the number of vehicles is written just before it in the sentence
  // below. With batch means the replications are not mentioned, as there is one run.
  QString runs = batches ? QStringLiteral(" veicoli in una corsa lunga, medie per lotti")
                         : QStringLiteral(" veicoli per replica, ") + CountText(settings.Replications) +
                               QStringLiteral(" repliche");
  if (output.Precision > 0.0) {
    // R is only the first round here, so the limit is given as well: "30 repliche (e altre fino a
    // 1000 ...)".
    runs += QStringLiteral(" (e altre fino a ") + CountText(output.MaxReplications) +
            QStringLiteral(" per una precisione di W del ") + PercentText(output.Precision) + QLatin1Char(')');
  }
  const QString warmup =
      output.AutoWarmup ? QStringLiteral("scelto dai dati") : CountText(settings.Warmup) + QStringLiteral(" veicoli");
  return QStringLiteral("Studio: λ = ") + ShortText(settings.Lambda) +
         QStringLiteral(" veicoli l'ora, tempo di servizio ") + ShortText(settings.MeanServiceMinutes) +
         QStringLiteral(" min, ") + CountText(settings.Vehicles) + runs + QStringLiteral(", riscaldamento ") + warmup +
         QStringLiteral(", confidenza ") + PercentText(settings.Confidence) + QStringLiteral(", seme ") +
         QString::number(settings.Seed) + QLatin1Char('.');
}

QString StudyRunningText(const TStationOutputSettings& output) {
  // An automatic warm-up has a stage of its own before the replications, so the text names both.
  return output.AutoWarmup ? QStringLiteral("Riscaldamento dai dati, poi repliche…")
                           : QStringLiteral("Repliche in corso…");
}

// For the engine with draws in thousandths. Measures and Output stay empty: they belong to the
// station study.
TReplicationsView PresentStudy(const TStudySettings& settings, const TStudyResult& result) {
  TReplicationsView view;
  WindowEstimate(view, settings, result);
  TStudyReport report = StudyReport(result);
  // NAN keeps the theory line off the chart when the queue has no steady state. The plot copies
  // its means from the report, so it must be made before the rows are moved out.
  view.Means = MeansPlot(report, result.Estimate.SteadyState ? report.T : NAN);
  view.Rows = std::move(report.Replications);
  return view;
}

// Takes the settings as used, since the theory and the count in the cancel text must match the
// records.
TReplicationsView PresentStationStudy(const TStationStudySettings& used, const TStationOutputSettings& output,
                                      const TStationStudyResult& result, const TStationOutputReport& report) {
  TReplicationsView view;
  StationEstimate(view, used, output, result);
  view.Output = OutputText(output, result, report);
  // The replications table shows W: over every vehicle and after the warm-up.
  const TTheory theory = StationTheory(used.Model);
  TStudyReport study = StudyReport(result, theory);
  view.Means = MeansPlot(study, theory.Value(TMeasure::W));
  // A cancelled study is drawn by replication even if the report has batches.
  view.Means.Batches = report.Batches.has_value() && !result.Cancelled;
  // Only the points are swapped for the batch means; the interval and the theory stay as MeansPlot
  // set them. The rows still come from the replications, so the table lists the one long run and
  // not its batches.
  if (view.Means.Batches) view.Means.Means = report.Batches->Means;
  view.Rows = std::move(study.Replications);
  return view;
}
