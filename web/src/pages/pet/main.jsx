import { mountPage } from '../../shared/app/mountPage.jsx';
import { PetBox } from '../../pet-box/PetBox.jsx';

mountPage(<PetBox />);
