#pragma once
// What a read of a drive could not tell, fact by fact: the first read of each fact that
// failed.  A step that needs a fact asks Need(), which names the missing read; an empty
// answer means the fact was read whole.
#include <array>
#include <cstddef>
#include <string>

#include "platform/wformat.h"

class UnreadFacts {
public:
    enum class Fact {
        Identity,  // model, serial, capacity, family and edition (GetDiskInfo)
        Place,     // where the drive sits: parent, bridge or port, bay or port address
    };

    // The first failure of a fact is the one to tell; later ones add nothing.
    void Mark(Fact fact, const wchar_t* what) {
        std::wstring& gap = gaps_[Index(fact)];
        if (gap.empty()) gap = what;
    }
    // A read that told the fact whole.
    void Lift(Fact fact) { gaps_[Index(fact)].clear(); }
    bool Unread(Fact fact) const { return !gaps_[Index(fact)].empty(); }
    // The read that failed ("the port address"), empty when the fact was read.
    const std::wstring& What(Fact fact) const { return gaps_[Index(fact)]; }
    // Why a step that needs the fact refuses, empty when it may go on.
    std::wstring Need(Fact fact) const {
        return Unread(fact) ? plat::Format(L"the scan could not read %s", What(fact)) : std::wstring();
    }

private:
    static std::size_t Index(Fact fact) { return static_cast<std::size_t>(fact); }
    std::array<std::wstring, 2> gaps_;
};
