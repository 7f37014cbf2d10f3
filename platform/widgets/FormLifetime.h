// A dialog kept in a global reference named as the form: made on demand when
// the reference is empty, used, then freed and the reference emptied, however
// the use ends.
#pragma once

template <class Form, class Use>
decltype(auto) WithForm(Form *&reference, Use &&use)
{
    if (!reference)
        reference = new Form;
    struct Free {
        Form *&reference;
        ~Free()
        {
            delete reference;
            reference = nullptr;
        }
    } free{reference};
    return use(*reference);
}
