( Inform Box File )
( Inform Box Rectangle Source Code )
( Generated on 14:17:27 UTC 17 Dec 2026 by VX InformBox Generator )
( Inform Box designer is :stepwell sample )

INCLUDE Header.h       ( Include Standard KAL defs )
INCLUDE informbox.h    ( Include Definitions )
INCLUDE form.H        ( Include project header )

( Some definition for the fields and labels )
DEFINE RectangleLabel0 BINT0
DEFINE RectangleLabel1 BINT1
DEFINE Width BINT0
DEFINE Height BINT1


( Local Definitions )

NULLNAME  DoRectangleInform
::
  ( Internal Graphical Datas )
  ASSEMBLEM
  STRING {
    $(5)#2BC %Uncompressed string size
    $(3)#0 % Y offset
    $(2)#0 % Current Field
    $(2)#2 % Number of labels
    $(2)#2 % Number of fields
    % Start of label definition
    $(5)#71 % Offset to fields definition
    % Label RectangleLabel0 definition
    $15302C0120081601410F0F03
    % Label RectangleLabel1 definition
    $15302B10020081601410F0F03
    % Start of Fields definition
    % Field Width definition
    $1CA02B01E13C2801820F0F0F0F0F0F0F0F0F09
    % Field Height definition
    $1CA02A100E13C2801820F0F0F0F0F0F0F0F0F09


  }
  !KAL
  FLASHPTR IsUncompressDataString ( Uncompress the string )
  
  
  ( now, ready to update the labels graphic )
  ( String on the stack )
  ASSEMBLEM $(5)DOBINT $(5)RectangleMesBase+#0 $(5)DOBINT $(5)#2 !KAL FLASHPTR IfSetAllLabelsMessages
  
  
  ( now, ready to update the help strings )
  ( String on the stack )
  ASSEMBLEM $(5)DOBINT $(5)RectangleMesBase+#2 $(5)DOBINT $(5)#2 !KAL FLASHPTR IfSetAllHelpStrings
  
  
  ( now, ready to update the title )
  ( String on the stack )
  ASSEMBLEM $(5)DOBINT $(5)RectangleMesBase+#4 !KAL FLASHPTR IfSetTitle
  
  
  ( Inform Box Message Handler )
  'DROPFALSE ( Inform Box Message Handler )


  ( Fields definitions )
  ( Field Width definition )
  'DROPFALSE ( Message Handler )
  IfFieldTypeText ( Field Type ) 
  MINUSONE ( Every types possibles )
  BINT2 ( Decomp Object )
  MINUSONE ( No choose )
  TWO ( Choose Decomp )
  % 1 ( Reset Value )
  % 1
   ( Init Value )


  ( Field Height definition )
  'DROPFALSE ( Message Handler )
  IfFieldTypeText ( Field Type ) 
  MINUSONE ( Every types possibles )
  BINT2 ( Decomp Object )
  MINUSONE ( No choose )
  TWO ( Choose Decomp )
  % 1 ( Reset Value )
  % 1
   ( Init Value )


  ( group the fields definitions in a list )
  ASSEMBLEM $(5)DOBINT $(5)#8*#2 !KAL {}N

  FLASHPTR IfMain2


; ( End of main inform box code )


(
% Add this before the Error Message Table 
DCCP 5 RectangleMesBase
)

( Add this in the LNK ARRY without the comments )
 ( Error Messages of the Message Box )
*  "WIDTH"
*  "HEIGHT"
*  "The rectangle's width"
*  "The rectangle's height"
*  "Rectangle"


( Internal Datas: Do not touch! 
l00000000020C001C00010000000900520065006300740061006E0067006C0065
0000
0000
0000
f002C007800A000200001000500570069006400740068000500570069006400740068000000020000000500420049004E005
S400320000000300540057004F00030025002000310005002500200031000D000A00150054006800650020007200650063007
S40061006E0067006C006500270073002000770069006400740068
f0068007800A0002000010006004800650069006700680074000600480065006900670068007400000002000000050042004
S9004E005400320000000300540057004F00030025002000310005002500200031000D000A001600540068006500200072006
S5006300740061006E0067006C0065002700730020006800650069006700680074
l00300008005000180001000F00520065006300740061006E0067006C0065004C006100620065006C0030000500570049004
S400540048
l006C0008005000180001000F00520065006300740061006E0067006C0065004C006100620065006C0031000600480045004
S9004700480054
0000
0000
000F007300740065007000770065006C006C002000730061006D0070006C0065
)
