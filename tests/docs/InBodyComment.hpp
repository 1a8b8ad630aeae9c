// A header whose member carries its comment inside its body: the reference shows no brief for it,
// so the check must refuse it.
#pragma once

/// A class with a brief.
class InBodyComment {
  public:
    void setValue(int value) {
        /// Sets the value (too late: this is inside the body).
        value_ = value;
    }

  private:
    int value_ = 0;
};
