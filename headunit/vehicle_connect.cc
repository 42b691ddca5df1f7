/*
 * Identifies the connected car over the diagnostic runtime. ConnectVehicle initialises the
 * runtime, then runs three phases in a fixed order, each retried up to JobAttempts times: the VIN
 * and the mileage from the access system, then the coding stamp and variant from the head unit.
 * Each value is shown through the view as it arrives, and events are processed between tries so
 * the window stays live. It ends the runtime and reports the last job's error. ReadVehicleVin
 * repeats the VIN read on a runtime the caller has already initialised.
 */
#include "headunit/vehicle_connect.h"

namespace headunit {

namespace {

void StepProgress(TConnectView& view) {
  view.SetProgressPosition(view.ProgressPosition() + 1);
  view.ProcessEvents();
}

}  // namespace

TConnectResult ConnectVehicle(THeadUnitContext& context, TConnectView& view) {
  TEdiabasApi& api = context.api;
  TConnectResult result;
  if (!RuntimeLoaded(context)) return result;
  if (!api.ApiInit()) {
    context.log.AddLog(LogKind::Error, "Ediabas.ini - interface not correct");
    return result;
  }
  result.runtimeReady = true;
  view.SetProgressMaximum(15);
  view.SetProgressPosition(0);

  for (int attempt = 1; attempt <= JobAttempts; ++attempt) {
    StepProgress(view);
    api.ApiJob(AccessSystemSgbd, "status_fahrgestellnummer", "", "");
    result.vin = api.ApiResultText("STAT_FGNR17_WERT", 1);
    // A VIN counts only with no job error and a non-empty text; otherwise the next try runs, and
    // after the last one result.vin keeps whatever that try read.
    if (api.ApiErrorCode().code == 0 && !result.vin.empty()) {
      view.ShowVin(result.vin);
      context.log.AddLog(LogKind::System, "FGNR : " + result.vin);
      break;
    }
  }
  view.SetProgressPosition(5);
  view.ProcessEvents();

  for (int attempt = 1; attempt <= JobAttempts; ++attempt) {
    StepProgress(view);
    api.ApiJob(AccessSystemSgbd, "status_kilometerstand", "", "");
    std::string mileage = api.ApiResultText("STAT_KILOMETERSTAND_WERT", 1);
    if (api.ApiErrorCode().code == 0) {
      view.ShowMileage(mileage);
      break;
    }
  }
  view.SetProgressPosition(10);
  view.ProcessEvents();

  for (int attempt = 1; attempt <= JobAttempts; ++attempt) {
    StepProgress(view);
    api.ApiJob(HeadUnitSgbd, "cps_lesen", "", "");
    std::string cps = api.ApiResultText("CPS", 1);
    if (api.ApiErrorCode().code == 0) {
      view.ShowHeadUnitType(api.ApiResultText("VARIANTE", 0));
      // An empty stamp is rejected first, since find of an empty string always succeeds.
      if (!cps.empty() && result.vin.find(cps) != std::string::npos)
        context.log.AddLog(LogKind::System, "CPS correct");
      else
        context.log.AddLog(LogKind::Error, "CPS not correct");
      break;
    }
  }

  // Read before ApiEnd ends the runtime.
  result.finalError = api.ApiErrorCode();
  api.ApiEnd();
  view.SetProgressPosition(0);
  view.ProcessEvents();
  if (result.finalError.code > 0) context.log.AddLog(LogKind::Error, result.finalError.text);
  return result;
}

std::string ReadVehicleVin(THeadUnitContext& context) {
  TEdiabasApi& api = context.api;
  for (int attempt = 1; attempt <= JobAttempts; ++attempt) {
    api.ApiJob(AccessSystemSgbd, "status_fahrgestellnummer", "", "");
    std::string vin = api.ApiResultText("STAT_FGNR17_WERT", 1);
    if (api.ApiErrorCode().code == 0 && !vin.empty()) return vin;
  }
  return {};
}

}  // namespace headunit
