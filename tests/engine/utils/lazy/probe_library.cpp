// A library that a probe program loads at its first use.
extern "C" int lazy_probe_answer(int question)
{
    return question + 41;
}
