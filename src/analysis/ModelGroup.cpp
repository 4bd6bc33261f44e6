/*
 * Builds the form of the station model, keeps its fields in step with the study on show, and reads
 * them into a TAnalysisModel. ShowFor stores the study; GreyOut then decides which fields are
 * live, and Read applies matching rules to decide which are read, so the two must change together.
 * The choice of draws cuts across this: in thousandths λ, service time and vehicles come from the
 * main window through m_readInputs. Reading throws when a text or a combination is refused.
 */
#include "analysis/ModelGroup.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <string>
#include <utility>
#include <vector>

#include "analysis/PanelParts.h"
#include "core/errors/Exceptions.h"
#include "core/station/ModelRules.h"
#include "core/text/NumberText.h"
#include "toolkit/Controls.h"

namespace {

// Takes two grid rows, the caption at `row` and the field below it, which is why the blocks of the
// form start at rows 0, 2 and 4. The label also becomes the field's accessible name, and Labels()
// and the refusals take the field's name from there: rewording a label rewords the messages.
void Caption(QWidget* parent, QGridLayout* grid, int row, int column, const QString& label, QWidget* field) {
  auto* caption = new QLabel(label, parent);
  caption->setBuddy(field);
  field->setAccessibleName(label);
  grid->addWidget(caption, row, column);
  grid->addWidget(field, row + 1, column);
}

TEdit* Field(QWidget* parent, QGridLayout* grid, int row, int column, const QString& label, const QString& text) {
  auto* field = new TEdit(parent, {}, 0, text);
  field->setMinimumWidth(70);
  Caption(parent, grid, row, column, label, field);
  return field;
}

QComboBox* Laws(QWidget* parent, QGridLayout* grid, int row, int column, const QString& label) {
  // The first item becomes current as soon as the box is filled, so a new form starts with
  // exponential laws.
  auto* box = new QComboBox(parent);
  // TLawKind's order.
  box->addItems({QStringLiteral("esponenziale"), QStringLiteral("deterministica"), QStringLiteral("Erlang (K fasi)"),
                 QStringLiteral("gamma (CV)"), QStringLiteral("lognormale (CV)"), QStringLiteral("uniforme (CV)")});
  Caption(parent, grid, row, column, label, box);
  return box;
}

// A law's parameter, read like λ: Erlang's K a whole number, a CV a decimal
// with the window's separator.
TLaw ReadLaw(const QComboBox* box, const TEdit* shape) {
  TLaw law;
  // The position in the box is the law itself, with no table in between: an item inserted out of
  // TLawKind's order would silently read as another law.
  law.Kind = static_cast<TLawKind>(box->currentIndex());
  switch (law.Kind) {
    case TLawKind::Exponential:
    case TLawKind::Deterministic:
      // These laws have no parameter, so the text in the greyed field is not read and cannot cause
      // a refusal.
      law.Shape = 1.0;
      return law;
    case TLawKind::Erlang:
      law.Shape = ReadWhole(shape);
      return law;
    case TLawKind::Gamma:
    case TLawKind::Lognormal:
    case TLawKind::Uniform:
      law.Shape = ReadDecimal(shape);
      return law;
  }
  return law;
}

// The one rule for whether a law has a parameter, shared by the handler of the law boxes and by
// GreyOut.
bool TakesShape(const QComboBox* box) {
  const auto kind = static_cast<TLawKind>(box->currentIndex());
  return kind != TLawKind::Exponential && kind != TLawKind::Deterministic;
}

}  // namespace

// The order of the steps matters: all widgets exist before SetTips and the handlers use them, and
// m_readInputs is already called at the end, so it must be able to answer while the form is being
// built.
TModelGroup::TModelGroup(QWidget* parent, std::function<TRunInputTexts()> readInputs)
    : QGroupBox(QStringLiteral("Modello"), parent), m_readInputs(std::move(readInputs)) {
  setAccessibleName(QStringLiteral("Modello"));
  // Five columns: at 12 pixels the six of before took the window past a
  // 1024-pixel screen.
  auto* grid = new QGridLayout(this);
  grid->setVerticalSpacing(2);
  Lambda_TXT = Field(this, grid, 0, 0, QStringLiteral("Arrivi l'ora λ"), QString());
  ServiceTime_TXT = Field(this, grid, 0, 1, QStringLiteral("Tempo di servizio [min]"), QString());
  Vehicles_TXT = Field(this, grid, 0, 2, QStringLiteral("Veicoli per replica (Repliche)"), QString());
  Servers_TXT = Field(this, grid, 0, 3, QStringLiteral("Serventi"), QStringLiteral("1"));
  Capacity_TXT = Field(this, grid, 0, 4, QStringLiteral("Capacità (vuoto: illimitata)"), QString());

  ServiceLaw_CMB = Laws(this, grid, 2, 0, QStringLiteral("Legge del servizio"));
  ServiceShape_TXT = Field(this, grid, 2, 1, QStringLiteral("Parametro del servizio"), QString());
  ArrivalLaw_CMB = Laws(this, grid, 2, 2, QStringLiteral("Legge degli arrivi"));
  ArrivalShape_TXT = Field(this, grid, 2, 3, QStringLiteral("Parametro degli arrivi"), QString());
  Patience_TXT = Field(this, grid, 2, 4, QStringLiteral("Pazienza media [min] (vuoto: nessuna)"), QString());

  Draws_CMB = new QComboBox(this);
  Draws_CMB->addItems({QStringLiteral("continue"), QStringLiteral("come Simula (millesimi)")});
  Draws_CMB->setCurrentIndex(Continuous);
  Caption(this, grid, 4, 0, QStringLiteral("Estrazioni"), Draws_CMB);
  Reload_BTN = new TButton(this, {}, 0, QStringLiteral("Riprendi dalla finestra principale"));
  Reload_BTN->setAccessibleName(Reload_BTN->text());
  grid->addWidget(Reload_BTN, 5, 1);
  Draws_LAB = new QLabel(QStringLiteral("Con «come Simula (millesimi)» λ, tempo di servizio e veicoli sono quelli "
                                        "della finestra principale."),
                         this);
  Draws_LAB->setWordWrap(true);
  Draws_LAB->setAccessibleName(QStringLiteral("Da dove vengono λ, tempo di servizio e veicoli"));
  grid->addWidget(Draws_LAB, 5, 2, 1, 3);
  // Equal stretch, so the five columns share spare width evenly.
  for (int c = 0; c < 5; ++c) grid->setColumnStretch(c, 1);
  SetTips();

  // A parameter field only for the laws that take one.
  const auto follow = [this](QComboBox* box, TEdit* shape) {
    // Runs at each change of law. A text already in the field is kept; only an empty one gets a
    // starting value, 2 phases for Erlang or a coefficient of variation of 0.5, so that a newly
    // chosen law can be read at once.
    const auto update = [this, box, shape] {
      const auto kind = static_cast<TLawKind>(box->currentIndex());
      const bool takes = TakesShape(box);
      // A day does not use the arrival law, so its parameter stays off whatever law is chosen.
      // GreyOut has the same condition and both are needed: a change of law does not call GreyOut,
      // and a change of study does not run this.
      shape->setEnabled(takes && (box != ArrivalLaw_CMB || m_study != ForDay));
      if (takes && shape->Text().trimmed().isEmpty()) {
        // 0.5 with the separator the field is read with.
        shape->SetText(kind == TLawKind::Erlang
                           ? QStringLiteral("2")
                           : QStringLiteral("0") + QString::fromUcs4(&FormatSettings.DecimalSeparator, 1) + u'5');
      }
    };
    QObject::connect(box, &QComboBox::currentIndexChanged, shape, update);
    // Connecting does not run the handler for the item already chosen, so the first state is set
    // by hand.
    update();
  };
  follow(ServiceLaw_CMB, ServiceShape_TXT);
  follow(ArrivalLaw_CMB, ArrivalShape_TXT);
  connect(Draws_CMB, &QComboBox::currentIndexChanged, this, [this] { GreyOut(); });
  // The draws were chosen before the connection was made, so no signal has arrived yet and the
  // first state is set here.
  GreyOut();

  Reload_BTN->OnClick = [this](QObject*) { TakeMainWindowInputs(); };
  TakeMainWindowInputs();
}

// Meaning, unit and range; ranges in words that stay true if a bound moves.
void TModelGroup::SetTips() {
  // Holds the widgets' pointers by value, so they must all have been created by now. The bound
  // 1/√3 in the tips follows from the uniform law: with mean m and no negative times it spans at
  // most 0 to 2m, whose standard deviation is 2m/√12 = m/√3. The mean gap 60/λ turns an hourly
  // rate into minutes: λ = 30 gives 2 minutes.
  const std::pair<QWidget*, const char*> tips[] = {
      {Lambda_TXT,
       "Il numero medio di veicoli che arrivano in un'ora [veicoli l'ora]: un numero positivo. «Curva» non lo "
       "usa: va da «λ da» a «λ a»; «Giornata» usa il λ di ogni periodo."},
      {ServiceTime_TXT, "Il tempo medio di servizio di un veicolo a uno sportello [min]: un numero positivo."},
      {Vehicles_TXT,
       "Quanti veicoli arrivano in ogni replica di «Repliche»: un intero da 1 in su. «Curva» e "
       "«Dimensionamento» hanno il loro campo."},
      {Servers_TXT,
       "Gli sportelli che servono in parallelo da una sola coda: un intero da 1 in su. «Dimensionamento» non lo "
       "usa: cerca da sé quanti ne servono; «Giornata» usa quelli di ogni periodo."},
      {Capacity_TXT,
       "Quanti veicoli stanno al più nel sistema, in coda e al servizio; chi arriva a sistema pieno se ne va "
       "(P_block). Un intero non minore dei serventi; vuoto: illimitata."},
      {ServiceLaw_CMB,
       "La legge dei tempi di servizio, con la media del tempo di servizio: esponenziale, deterministica, "
       "Erlang a K fasi, o gamma, lognormale e uniforme con il coefficiente di variazione dato nel parametro."},
      {ServiceShape_TXT,
       "Per Erlang le fasi K, un intero da 1 in su; per gamma e lognormale il coefficiente di variazione "
       "(deviazione standard / media), positivo; per uniforme il coefficiente di variazione, positivo e al più "
       "1/√3 (0,577). Esponenziale e deterministica non ne hanno."},
      {ArrivalLaw_CMB,
       "La legge dei tempi tra un arrivo e il successivo, di media 60/λ minuti: le stesse leggi del servizio. "
       "«Giornata» non la usa: i suoi "
       "arrivi sono di Poisson."},
      {ArrivalShape_TXT,
       "Per Erlang le fasi K, un intero da 1 in su; per gamma e lognormale il coefficiente di variazione, "
       "positivo; per uniforme positivo e al più 1/√3 (0,577). Esponenziale e deterministica non ne hanno."},
      {Patience_TXT,
       "Quanto aspetta in coda, in media, un veicolo prima di andarsene (legge esponenziale) [min]: un numero "
       "positivo; vuoto: nessuno se ne va."},
      {Draws_CMB,
       "«continue»: numeri casuali a precisione piena (il motore delle stazioni), per ogni modello e ogni studio. "
       "«come Simula (millesimi)»: il motore della finestra principale, solo per il suo modello (M/M/1, capacità "
       "illimitata, senza pazienza) e solo in «Repliche»; λ, tempo di servizio e veicoli sono allora quelli "
       "della finestra principale."},
      {Reload_BTN, "Copia nei campi del modello λ, tempo di servizio e veicoli della finestra principale."},
  };
  for (const auto& [widget, tip] : tips) widget->setToolTip(QString::fromUtf8(tip));
}

void TModelGroup::ShowFor(TStudy study) {
  // Also decides what Read() and ReadStation() read later, so it has to be called whenever another
  // study is shown, not just for the look of the form.
  m_study = study;
  GreyOut();
}

// Sets each state from the draws and the study alone, not from the state before, so it may be
// called at any time and in any order. For a day with continuous draws, for example, λ, vehicles,
// servers and the arrival law are off, while service time stays on.
void TModelGroup::GreyOut() {
  const bool mainWindow = Draws_CMB->currentIndex() == Thousandths;
  const bool day = m_study == ForDay;
  Lambda_TXT->setEnabled(!mainWindow && m_study != ForCurve && !day);
  ServiceTime_TXT->setEnabled(!mainWindow);
  // Vehicles are typed here for the replications only, and only with continuous draws; in
  // thousandths the main window's number counts.
  Vehicles_TXT->setEnabled(!mainWindow && m_study == ForReplications);
  Servers_TXT->setEnabled(m_study != ForSizing && !day);
  ArrivalLaw_CMB->setEnabled(!day);
  ArrivalShape_TXT->setEnabled(!day && TakesShape(ArrivalLaw_CMB));
  Draws_LAB->setVisible(mainWindow);
}

void TModelGroup::TakeMainWindowInputs() {
  // Copies the texts as they stand, replacing what was typed here. Nothing is checked now; a text
  // that is not a number is refused when the model is read.
  const TRunInputTexts texts = m_readInputs();
  Lambda_TXT->SetText(QString::fromStdString(texts.Lambda));
  ServiceTime_TXT->SetText(QString::fromStdString(texts.ServiceTime));
  Vehicles_TXT->SetText(QString::fromStdString(texts.Vehicles));
}

TFieldLabels TModelGroup::Labels() const {
  using F = TSettingsField;
  // Ties each settings field to its widget, so that a problem found in the model is reported under
  // the label the user sees. A model field with its own edit needs its pair here.
  const std::pair<TSettingsField, const QWidget*> fields[] = {{F::Lambda, Lambda_TXT},
                                                              {F::MeanServiceMinutes, ServiceTime_TXT},
                                                              {F::Vehicles, Vehicles_TXT},
                                                              {F::Servers, Servers_TXT},
                                                              {F::Capacity, Capacity_TXT},
                                                              {F::ServiceShape, ServiceShape_TXT},
                                                              {F::ArrivalShape, ArrivalShape_TXT},
                                                              {F::MeanPatienceMinutes, Patience_TXT}};
  TFieldLabels labels;
  for (const auto& [field, widget] : fields) labels.push_back({field, widget->accessibleName()});
  return labels;
}

TAnalysisModel TModelGroup::Read() const { return Read(Draws_CMB->currentIndex() == Thousandths, m_study); }

// For studies that need just the station model; `study` is only the name put in the refusal, while
// the rules come from the study on show.
TStationModel TModelGroup::ReadStation(const QString& study) const { return ReadStationAs(m_study, study).Model; }

TAnalysisModel TModelGroup::ReadStationAs(TStudy as, const QString& study) const {
  // Refused before any field is read, so the user hears about the choice of draws first and not
  // about a number that would not matter.
  if (Draws_CMB->currentIndex() == Thousandths) {
    throw Exception((QStringLiteral("Estrazioni: ") + study +
                     QStringLiteral(" si calcola solo con estrazioni continue; per questo studio scegliere "
                                    "«continue»"))
                        .toStdString());
  }
  // Reads by the rules of `as`, which may differ from the study on show.
  return Read(false, as);
}

TAnalysisModel TModelGroup::Read(bool thousandths, TStudy study) const {
  TAnalysisModel a;
  a.Thousandths = thousandths;
  TStationModel& m = a.Model;
  // λ, service time and vehicles with the main window's readers, in the
  // order its run reads them, refused in Analisi's words; in thousandths
  // the main window's own fields, left where they are. A field greyed for
  // the study on show is not read: the curve has its own λ, the curve and
  // the sizing their own vehicles.
  const auto read = [&](const TEdit* field, const std::string& mainText, bool whole, auto reader) {
    // With continuous draws the reader runs on this form's field and ReadNamed words the refusal;
    // in thousandths it runs on the main window's text, and the handler below words it.
    if (!thousandths) return ReadNamed(field, whole, reader);
    try {
      return reader(mainText);
    } catch (const EConvertError&) {
      // The field the user must mend is the main window's: said after its name.
      QString text = NotANumberText(field->accessibleName(), QString::fromStdString(mainText), whole);
      // The words go between the name and the reason: "Arrivi l'ora λ: ..." becomes "Arrivi l'ora
      // λ nella finestra principale: ...". The first ": " is taken, so the labels of the three
      // fields read this way must not contain one.
      const qsizetype colon = text.indexOf(QStringLiteral(": "));
      throw Exception(text.insert(colon, QStringLiteral(" nella finestra principale")).toStdString());
    }
  };
  // Taken once, so the three values come from the same state of the main window. With continuous
  // draws the texts stay empty and are not used.
  const TRunInputTexts texts = thousandths ? m_readInputs() : TRunInputTexts{};
  const bool day = study == ForDay;
  // True when λ is set by the study itself and not read here. In thousandths it is false for every
  // study, because the main window's λ is then read.
  const bool ownLambda = !thousandths && (study == ForCurve || day);
  if (!ownLambda) m.Lambda = read(Lambda_TXT, texts.Lambda, false, TRunSession::ReadLambda);
  m.MeanServiceMinutes = read(ServiceTime_TXT, texts.ServiceTime, false, TRunSession::ReadServiceTime);
  if (thousandths || study == ForReplications) {
    a.Vehicles = read(Vehicles_TXT, texts.Vehicles, true, TRunSession::ReadVehicles);
  }
  // The sizing tries its own numbers of servers.
  if (study != ForSizing && !day) m.Servers = ReadWhole(Servers_TXT);
  // An empty field is not an error: the capacity keeps the model's default, which the label calls
  // unlimited. The patience below works the same way.
  if (!Capacity_TXT->Text().trimmed().isEmpty()) m.Capacity = ReadWhole(Capacity_TXT);
  m.Service = ReadLaw(ServiceLaw_CMB, ServiceShape_TXT);
  // A day's arrivals are Poisson at each period's rate.
  if (!day) m.Arrivals = ReadLaw(ArrivalLaw_CMB, ArrivalShape_TXT);
  if (!Patience_TXT->Text().trimmed().isEmpty()) m.MeanPatienceMinutes = ReadDecimal(Patience_TXT);
  // The ranges hold for both engines: the window's draws in thousandths
  // lose their times' digits the same way.
  TSettingsProblems problems = StationModelProblems(m);
  // λ was not read in this case, so a problem with it would blame the user for a field that is
  // greyed.
  if (ownLambda) std::erase_if(problems, [](const TSettingsProblem& p) { return p.Field == TSettingsField::Lambda; });
  // The day's periods have their servers; the room is checked against them.
  if (day) {
    // Both tests are needed: the first drops problems of the servers themselves, the second those
    // of another field measured against them, such as a capacity smaller than the number of
    // servers.
    std::erase_if(problems, [](const TSettingsProblem& p) {
      return p.Field == TSettingsField::Servers || p.Because == TSettingsField::Servers;
    });
  }
  // The problems dropped above must be gone by now, as the first one left is the one reported.
  RefuseFirstProblem(problems, Labels());
  // Comes after the ranges, so a wrong number is reported before the advice to change the draws.
  // The main window's engine knows only its own model, and any other has to use continuous draws.
  if (a.Thousandths && !m.IsWindowModel()) {
    throw Exception(
        "Estrazioni: «come Simula (millesimi)» vale solo per il modello della finestra principale (1 servente, "
        "capacità illimitata, leggi esponenziali, senza pazienza); per questo modello scegliere «continue»");
  }
  return a;
}
