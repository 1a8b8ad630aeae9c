// A header whose every public member has a brief: the reference check accepts it.
#pragma once

/// A class with a brief.
class Documented {
  public:
    /// Sets the value.
    void setValue(int value) { value_ = value; }
    ~Documented() = default;

  private:
    int value_ = 0;
};
