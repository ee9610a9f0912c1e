// Screens are added one file pair per screen family.
