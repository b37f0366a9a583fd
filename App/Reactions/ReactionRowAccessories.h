#pragma once

namespace orvane {

class AppModel;
class Clock;
struct MessageRowServices;

// Lends the message rows what reactions put in them: a pill per reaction, the picker behind "Add
// reaction" and atop the actions pop-up, and toggling a reaction through the model. The pills'
// show and hide delays run on `clock`.
void lendReactionAccessories(MessageRowServices &services, AppModel &model, Clock &clock);

} // namespace orvane
