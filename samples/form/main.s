KAL ( Ensure VUDODOR and the syntax highlighter are in KAL mode )
( main.s, part of the form.vxp project: the sample input form. )
( Shift P runs it: it shows the form of rectangle.s, made in the designer. )
( Type a width, Tab, a height and Enter: the two values and TRUE stay on )
( the stack. The form's main word is hidden: only a program of the same )
( project can call it. )

NULLNAME Main
::
  DoRectangleInform
;
