* informbox.h: the input-form runtime of our firmware, for the sources
* the input-form designer generates. Everything it names is an entry of
* the firmware (SUPROM28.a); this file only tells what they do.
*
* Flash entries, called as FLASHPTR name:
*   IsUncompressDataString  ( $packed -> $form )
*   IfSetAllLabelsMessages  ( $form #firstmsg #count -> $form )
*   IfSetAllHelpStrings     ( $form #firstmsg #count -> $form )
*   IfSetTitle              ( $form #msg -> $form )
*   IfMain2                 ( $form handler {fields} -> ob1 .. obn TRUE )
* A message number is the library number x 100h + the index (from 1)
* in that library's message table; a program's form finds its texts
* in the message table linked into the program.
*
* Words: 'DROPFALSE (the handler that handles nothing), MINUSONE,
* {}N ( ob1 .. obn #n -> { ob1 .. obn } ), the field types
* IfFieldTypeChoose IfFieldTypeCheck IfFieldTypeText
* IfFieldTypeChooseEdit, and the object types IfObReal IfObCmp IfObStr
* IfObArray IfObInt IfObList IfObId IfObPrg IfObAlg IfObHxs IfObUnit.
*
* In the form: Tab goes to the next field, Enter ends the form.
* Characters type into a text field (a number typed becomes a real,
* other text a string); any key turns a check field over (TRUE, FALSE)
* or takes the next element of a choose field's choose list. A field
* left alone gives its init value. A quoted text in a field (written by
* the designer as the form's message base + its index) shows its text
* and is given back as a string; any other number shows and stays a
* number.

