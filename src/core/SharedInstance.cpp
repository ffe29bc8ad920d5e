#include "core/SharedInstance.h"

#include <QCoreApplication>

#include <vector>

namespace {

struct Made {
    void* object;
    void (*destroy)(void*);
    void (*forget)();
};

class MadeInstances {
public:
    static MadeInstances& get()
    {
        static MadeInstances instances;
        return instances;
    }

    void add(const Made& made)
    {
        std::lock_guard lock(m_mutex);
        m_made.push_back(made);
        // The routines run first thing in the application object's destructor, and once:
        // one made after that registers again.
        if (!m_routineRegistered) {
            m_routineRegistered = true;
            qAddPostRoutine([] { get().freeAll(); });
        }
    }

    // Newest first: an instance made while another was being made is older and outlives it.
    void freeAll()
    {
        for (;;) {
            Made made{};
            {
                std::lock_guard lock(m_mutex);
                m_routineRegistered = false;
                if (m_made.empty())
                    return;
                made = m_made.back();
                m_made.pop_back();
            }
            made.forget();
            made.destroy(made.object);
        }
    }

    ~MadeInstances() { freeAll(); }

private:
    std::mutex m_mutex;
    std::vector<Made> m_made;
    bool m_routineRegistered = false;
};

}  // namespace

void shared_instance::adopt(void* object, void (*destroy)(void*), void (*forget)())
{
    MadeInstances::get().add({object, destroy, forget});
}
