#include "analysis/ModelGroup.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <utility>
#include <vector>

#include "analysis/PanelParts.h"
#include "core/errors/Exceptions.h"
#include "core/station/ModelRules.h"
#include "core/text/NumberText.h"
#include "toolkit/Controls.h"

namespace {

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
  law.Kind = static_cast<TLawKind>(box->currentIndex());
  switch (law.Kind) {
    case TLawKind::Exponential:
    case TLawKind::Deterministic:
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

}  // namespace

TModelGroup::TModelGroup(QWidget* parent, std::function<TRunInputTexts()> readInputs)
    : QGroupBox(QStringLiteral("Modello"), parent), m_readInputs(std::move(readInputs)) {
  setAccessibleName(QStringLiteral("Modello"));
  auto* grid = new QGridLayout(this);
  grid->setVerticalSpacing(2);
  Lambda_TXT = Field(this, grid, 0, 0, QStringLiteral("Arrivi l'ora λ"), QString());
  ServiceTime_TXT = Field(this, grid, 0, 1, QStringLiteral("Tempo di servizio [min]"), QString());
  Vehicles_TXT = Field(this, grid, 0, 2, QStringLiteral("Veicoli per replica"), QString());
  Servers_TXT = Field(this, grid, 0, 3, QStringLiteral("Serventi"), QStringLiteral("1"));
  Capacity_TXT = Field(this, grid, 0, 4, QStringLiteral("Capacità (vuoto: illimitata)"), QString());
  Reload_BTN = new TButton(this, {}, 0, QStringLiteral("Riprendi dalla finestra principale"));
  Reload_BTN->setAccessibleName(Reload_BTN->text());
  grid->addWidget(Reload_BTN, 1, 5);

  ServiceLaw_CMB = Laws(this, grid, 2, 0, QStringLiteral("Legge del servizio"));
  ServiceShape_TXT = Field(this, grid, 2, 1, QStringLiteral("Parametro del servizio"), QString());
  ArrivalLaw_CMB = Laws(this, grid, 2, 2, QStringLiteral("Legge degli arrivi"));
  ArrivalShape_TXT = Field(this, grid, 2, 3, QStringLiteral("Parametro degli arrivi"), QString());
  Patience_TXT = Field(this, grid, 2, 4, QStringLiteral("Pazienza media [min] (vuoto: nessuna)"), QString());
  Draws_CMB = new QComboBox(this);
  Draws_CMB->addItems({QStringLiteral("continue"), QStringLiteral("come Simula (millesimi)")});
  Draws_CMB->setCurrentIndex(Thousandths);
  Draws_CMB->setToolTip(
      QStringLiteral("«come Simula (millesimi)» è il motore della finestra principale, solo per il suo modello "
                     "(M/M/1, capacità illimitata, senza pazienza): λ, tempo di servizio e veicoli sono ripresi "
                     "dalla finestra principale a ogni avvio."));
  Caption(this, grid, 2, 5, QStringLiteral("Estrazioni"), Draws_CMB);
  for (int c = 0; c < 6; ++c) grid->setColumnStretch(c, 1);

  // A parameter field only for the laws that take one.
  const auto follow = [](QComboBox* box, TEdit* shape) {
    const auto update = [box, shape] {
      const auto kind = static_cast<TLawKind>(box->currentIndex());
      const bool takes = kind != TLawKind::Exponential && kind != TLawKind::Deterministic;
      shape->setEnabled(takes);
      if (takes && shape->Text().trimmed().isEmpty()) {
        // 0.5 with the separator the field is read with.
        shape->SetText(kind == TLawKind::Erlang
                           ? QStringLiteral("2")
                           : QStringLiteral("0") + QString::fromUcs4(&FormatSettings.DecimalSeparator, 1) + u'5');
      }
    };
    QObject::connect(box, &QComboBox::currentIndexChanged, shape, update);
    update();
  };
  follow(ServiceLaw_CMB, ServiceShape_TXT);
  follow(ArrivalLaw_CMB, ArrivalShape_TXT);

  Reload_BTN->OnClick = [this](QObject*) { TakeMainWindowInputs(); };
  TakeMainWindowInputs();
}

void TModelGroup::TakeMainWindowInputs() {
  const TRunInputTexts texts = m_readInputs();
  Lambda_TXT->SetText(QString::fromStdString(texts.Lambda));
  ServiceTime_TXT->SetText(QString::fromStdString(texts.ServiceTime));
  Vehicles_TXT->SetText(QString::fromStdString(texts.Vehicles));
}

TFieldLabels TModelGroup::Labels() const {
  using F = TSettingsField;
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

TAnalysisModel TModelGroup::Read() {
  if (Draws_CMB->currentIndex() == Thousandths) TakeMainWindowInputs();
  return ReadAsShown();
}

TAnalysisModel TModelGroup::ReadAsShown() const { return Read(Draws_CMB->currentIndex() == Thousandths); }

TStationModel TModelGroup::ReadStation(const QString& study) const {
  if (Draws_CMB->currentIndex() == Thousandths) {
    throw Exception((QStringLiteral("Estrazioni: ") + study +
                     QStringLiteral(" si calcola solo con estrazioni continue; per questo studio scegliere "
                                    "«continue»"))
                        .toStdString());
  }
  return Read(false).Model;
}

TAnalysisModel TModelGroup::Read(bool thousandths) const {
  TAnalysisModel a;
  a.Thousandths = thousandths;
  TStationModel& m = a.Model;
  // λ, service time and vehicles with the main window's readers, in the
  // order its run reads them, refused in Analisi's words.
  m.Lambda = ReadNamed(Lambda_TXT, false, TRunSession::ReadLambda);
  m.MeanServiceMinutes = ReadNamed(ServiceTime_TXT, false, TRunSession::ReadServiceTime);
  a.Vehicles = ReadNamed(Vehicles_TXT, true, TRunSession::ReadVehicles);
  m.Servers = ReadWhole(Servers_TXT);
  if (!Capacity_TXT->Text().trimmed().isEmpty()) m.Capacity = ReadWhole(Capacity_TXT);
  m.Service = ReadLaw(ServiceLaw_CMB, ServiceShape_TXT);
  m.Arrivals = ReadLaw(ArrivalLaw_CMB, ArrivalShape_TXT);
  if (!Patience_TXT->Text().trimmed().isEmpty()) m.MeanPatienceMinutes = ReadDecimal(Patience_TXT);
  // The ranges hold for both engines: the window's draws in thousandths
  // lose their times' digits the same way.
  RefuseFirstProblem(StationModelProblems(m), Labels());
  if (a.Thousandths && !m.IsWindowModel()) {
    throw Exception(
        "Estrazioni: «come Simula (millesimi)» vale solo per il modello della finestra principale (1 servente, "
        "capacità illimitata, leggi esponenziali, senza pazienza); per questo modello scegliere «continue»");
  }
  return a;
}
